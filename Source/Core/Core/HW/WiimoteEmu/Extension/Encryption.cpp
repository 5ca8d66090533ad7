/*
 * Derives an extension's cipher key from its 16 bytes of key data and applies it to register
 * bytes. Two table sets are computed at compile time, and each generator pairs one set with one
 * rotation rule. GenerateKey looks for the table row whose candidate equals the six key bytes and
 * mixes that row's tables into a key; without a match it takes the fallback tables. Encrypt and
 * Decrypt undo each other when given the same key and offset.
 */
#include "Core/HW/WiimoteEmu/Extension/Encryption.h"

#include <bit>

#include "Common/Logging/Log.h"

namespace WiimoteEmu
{
namespace
{
// A permutation of the bytes, from an affine map and a rotation, different for every seed.
constexpr ByteTable MadeUpTable(u8 seed)
{
  ByteTable table{};
  // The multiplier is odd, hence invertible modulo 256, so no two values of i give the same entry.
  const u8 multiplier = u8(seed * 2 + 1);
  for (int i = 0; i < 256; ++i)
  {
    // With seed 3, entry 0 starts as 0 + 111 + 11 = 122 = 0x7A, rotates left by 4 to 0xA7 and ends
    // as 0xA4.
    const u8 mixed = u8(i * multiplier + seed * 37 + 11);
    table[i] = u8(std::rotl(mixed, seed % 7 + 1) ^ seed);
  }
  return table;
}

constexpr KeyTables MadeUpTables(u8 seed)
{
  KeyTables tables{};
  tables.substitution = MadeUpTable(seed);
  for (int row = 0; row < 7; ++row)
  {
    for (int column = 0; column < 6; ++column)
      tables.answers[row][column] = u8(tables.substitution[(row * 6 + column + seed) % 256] ^ 0x5A);
  }
  for (u8 i = 0; i < 8; ++i)
    tables.keys[i] = MadeUpTable(u8(seed + 16 + i * 3));
  tables.fallback_1 = MadeUpTable(u8(seed + 101));
  tables.fallback_2 = MadeUpTable(u8(seed + 131));
  tables.fallback_xor = u8(seed ^ 0x97);
  return tables;
}

constexpr KeyTables TABLES_A = MadeUpTables(3);
constexpr KeyTables TABLES_B = MadeUpTables(60);

u8 RotateRight(u8 value, u8 shift)
{
  return std::rotr(value, shift % 8);
}

u8 RotateLeft(u8 value, u8 shift)
{
  return std::rotl(value, shift % 8);
}

ExtensionCipherKey MakeKey(const std::array<u8, 10>& r, const std::array<u8, 6>& k,
                           const ByteTable& p, const ByteTable& q)
{
  ExtensionCipherKey key;
  // Both halves of the key use each byte of r and of k once. The last two bytes of a half depend
  // on r alone.
  key.subtract = {u8(p[k[4]] ^ q[r[3]]), u8(p[k[2]] ^ q[r[5]]), u8(p[k[5]] ^ q[r[7]]),
                  u8(p[k[0]] ^ q[r[2]]), u8(p[k[1]] ^ q[r[4]]), u8(p[k[3]] ^ q[r[9]]),
                  u8(p[r[0]] ^ q[r[6]]), u8(p[r[1]] ^ q[r[8]])};
  key.mask = {u8(p[k[0]] ^ q[r[1]]), u8(p[k[5]] ^ q[r[4]]), u8(p[k[3]] ^ q[r[0]]),
              u8(p[k[2]] ^ q[r[9]]), u8(p[k[4]] ^ q[r[7]]), u8(p[k[1]] ^ q[r[8]]),
              u8(p[r[3]] ^ q[r[5]]), u8(p[r[2]] ^ q[r[6]])};
  return key;
}
}  // namespace

void ExtensionCipherKey::Encrypt(u8* data, u8 offset, int count) const
{
  for (int i = 0; i < count; ++i)
  {
    // The position follows the register address, so a read in pieces gives the same bytes as one
    // long read.
    const int position = (offset + i) % 8;
    data[i] = u8((data[i] - subtract[position]) ^ mask[position]);
  }
}

void ExtensionCipherKey::Decrypt(u8* data, u8 offset, int count) const
{
  for (int i = 0; i < count; ++i)
  {
    const int position = (offset + i) % 8;
    // With 0x20 to subtract and a mask of 0xFF, 0x10 was encrypted to 0x0F; the mask turns that
    // into 0xF0, and adding 0x20 wraps back to 0x10.
    data[i] = u8((data[i] ^ mask[position]) + subtract[position]);
  }
}

std::array<u8, 6> KeyGenerator::Candidate(const std::array<u8, 10>& random, int index) const
{
  std::array<u8, 10> s;
  for (int i = 0; i < 10; ++i)
    s[i] = m_tables.substitution[random[i]];
  const std::array<u8, 6>& a = m_tables.answers[index];
  if (m_rule == Rule::A)
  {
    return {u8(s[4] ^ u8(RotateRight(s[5] ^ a[0], s[2]) - s[9])),
            u8(s[7] ^ u8(RotateRight(s[1] ^ a[1], s[0]) - s[5])),
            u8(s[0] ^ u8(RotateRight(s[6] ^ a[2], s[8]) - s[2])),
            u8(s[2] ^ u8(RotateRight(s[4] ^ a[3], s[7]) - s[3])),
            u8(s[4] ^ u8(RotateRight(s[1] ^ a[4], s[6]) - s[3])),
            u8(s[9] ^ u8(RotateRight(s[7] ^ a[5], s[8]) - s[5]))};
  }
  return {u8(s[7] ^ u8(s[6] + RotateLeft(s[0] ^ a[0], s[1]))),
          u8(s[1] ^ u8(s[3] + RotateLeft(s[4] ^ a[1], s[2]))),
          u8(s[5] ^ u8(s[4] + RotateLeft(s[2] ^ a[2], s[8]))),
          u8(s[0] ^ u8(s[7] + RotateLeft(s[6] ^ a[3], s[9]))),
          u8(s[1] ^ u8(s[8] + RotateLeft(s[5] ^ a[4], s[4]))),
          u8(s[5] ^ u8(s[8] + RotateLeft(s[9] ^ a[5], s[3])))};
}

ExtensionCipherKey KeyGenerator::GenerateKey(const std::array<u8, 16>& key_data) const
{
  std::array<u8, 10> random;
  // Both parts are taken back to front: random[0] is byte 9 and key[0] is byte 15.
  for (int i = 0; i < 10; ++i)
    random[i] = key_data[9 - i];
  std::array<u8, 6> key;
  for (int i = 0; i < 6; ++i)
    key[i] = key_data[15 - i];

  for (int index = 0; index < 7; ++index)
  {
    // A row goes with two neighbouring tables, so seven rows need eight. The lowest matching row
    // wins.
    if (Candidate(random, index) == key)
      return MakeKey(random, key, m_tables.keys[index], m_tables.keys[index + 1]);
  }

  LOG_WARNING(IOS_WIIMOTE, "Extension key gen did not match any idx. Generating fallback tables.");
  ExtensionCipherKey fallback = MakeKey(random, key, m_tables.fallback_1, m_tables.fallback_2);
  for (u8& byte : fallback.subtract)
    byte ^= m_tables.fallback_xor;
  for (u8& byte : fallback.mask)
    byte ^= m_tables.fallback_xor;
  return fallback;
}

const KeyGenerator& GetKeyGeneratorA()
{
  // The generator holds only a reference to the tables, which therefore need static storage.
  static const KeyGenerator generator(KeyGenerator::Rule::A, TABLES_A);
  return generator;
}

const KeyGenerator& GetKeyGeneratorB()
{
  static const KeyGenerator generator(KeyGenerator::Rule::B, TABLES_B);
  return generator;
}
}  // namespace WiimoteEmu
