// The cipher with which encrypting extensions answer reads once the guest has turned it on. The
// guest writes 16 bytes of key data; the extension derives from them the 8 bytes to subtract and
// the 8 bytes to exclude with, by position in the register file.
//
// Each of the two key generators works over a set of tables. The sets built in here are our own
// made-up values, not those of the hardware, so the guest's own decryption does not recover the
// data: software that reads encrypted extensions sees noise, while software that leaves the
// encryption off reads them as usual.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace WiimoteEmu
{
struct ExtensionCipherKey
{
  std::array<u8, 8> subtract{};
  std::array<u8, 8> mask{};

  // In place, for bytes read from register `offset` on.
  void Encrypt(u8* data, u8 offset, int count) const;
  void Decrypt(u8* data, u8 offset, int count) const;
};

using ByteTable = std::array<u8, 256>;

struct KeyTables
{
  ByteTable substitution;
  // One row for each candidate index.
  std::array<std::array<u8, 6>, 7> answers;
  std::array<ByteTable, 8> keys;
  ByteTable fallback_1;
  ByteTable fallback_2;
  u8 fallback_xor;
};

class KeyGenerator
{
public:
  enum class Rule
  {
    // Rotations right, then a subtraction.
    A,
    // Rotations left, then an addition.
    B,
  };

  KeyGenerator(Rule rule, const KeyTables& tables) : m_rule(rule), m_tables(tables) {}

  // From registers 0x40-0x4F.
  ExtensionCipherKey GenerateKey(const std::array<u8, 16>& key_data) const;
  // What the six key bytes must be for row `index` to match the ten random bytes.
  std::array<u8, 6> Candidate(const std::array<u8, 10>& random, int index) const;

private:
  Rule m_rule;
  const KeyTables& m_tables;
};

const KeyGenerator& GetKeyGeneratorA();
const KeyGenerator& GetKeyGeneratorB();
}  // namespace WiimoteEmu
