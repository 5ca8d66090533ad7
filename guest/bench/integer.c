// Straight integer work: checksums over an asset, and the packing and unpacking of one.

#include "bench/workloads.h"

enum
{
  ASSET_BYTES = 32 << 10,
  WINDOW_BYTES = 4096,
  MIN_MATCH = 3,
  // The length is stored less MIN_MATCH in four bits, which reach 15.
  MAX_MATCH = MIN_MATCH + 15,
  HASH_BITS = 12,
};

static uint8_t asset[ASSET_BYTES];

// Repeats itself about as much as a texture or a level does.
static void make_asset(void)
{
  uint32_t seed = 1;
  for (uint32_t i = 0; i < ASSET_BYTES;)
  {
    const uint32_t distance = 1 + next_random(&seed) % 2000;
    // A copy needs a distance that lies within the bytes made so far, and a quarter of the
    // distances are turned down. A run longer than its distance repeats its own output.
    uint32_t run = distance <= i && distance % 4 != 0 ? 2 + next_random(&seed) % 12 : 0;
    asset[i++] = (uint8_t)next_random(&seed);
    for (; run > 0 && i < ASSET_BYTES; --run, ++i)
      asset[i] = asset[i - distance];
  }
}

// The count has to be 1 to 31, since 0 would shift by the full width.
static uint32_t rotate(uint32_t value, int count)
{
  return value << count | value >> (32 - count);
}

static uint32_t crc32(void)
{
  uint32_t table[256];
  for (uint32_t byte = 0; byte < 256; ++byte)
  {
    table[byte] = byte;
    // The negated low bit is a mask of all ones or all zeros, so the polynomial goes in without a
    // branch.
    for (int bit = 0; bit < 8; ++bit)
      table[byte] = table[byte] >> 1 ^ (-(table[byte] & 1) & 0xEDB88320);
  }

  uint32_t crc = 0xFFFFFFFF;
  for (uint32_t i = 0; i < ASSET_BYTES; ++i)
    crc = table[(crc ^ asset[i]) & 0xFF] ^ crc >> 8;
  return ~crc;
}

static void sha1_block(uint32_t* state, const uint8_t* block)
{
  uint32_t w[80];
  // Putting words together from bytes gives the same result in either byte order.
  for (int i = 0; i < 16; ++i, block += 4)
    w[i] = (uint32_t)block[0] << 24 | block[1] << 16 | block[2] << 8 | block[3];
  for (int i = 16; i < 80; ++i)
    w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i)
  {
    const uint32_t stage = i < 20   ? (d ^ (b & (c ^ d))) + 0x5A827999
                           : i < 40 ? (b ^ c ^ d) + 0x6ED9EBA1
                           : i < 60 ? ((b & c) | (d & (b | c))) + 0x8F1BBCDC
                                    : (b ^ c ^ d) + 0xCA62C1D6;
    const uint32_t next = rotate(a, 5) + stage + e + w[i];
    // The order matters: each variable hands on its old value before it is overwritten.
    e = d, d = c, c = rotate(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

// Long multiplication, so the carry chains are at work.
static uint32_t fnv64(void)
{
  uint64_t hash = 0xCBF29CE484222325;
  for (uint32_t i = 0; i < ASSET_BYTES; ++i)
    hash = (hash ^ asset[i]) * 0x100000001B3 + i;
  return (uint32_t)(hash % 0xFFFFFFFB);
}

uint32_t hashing(uint32_t rounds)
{
  make_asset();
  uint32_t digest = 0;
  while (rounds-- > 0)
  {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (uint32_t offset = 0; offset < ASSET_BYTES; offset += 64)
      sha1_block(state, asset + offset);
    digest = mix(mix(mix(digest, state[0] ^ state[4]), crc32()), fnv64());
    // Changes one bit, so that the next round has other data to hash.
    asset[digest % ASSET_BYTES] ^= 1;
  }
  return digest;
}

// A flag byte tells literals from matches for the next eight items; a match takes two bytes.
static uint32_t pack(uint8_t* packed)
{
  // Holds the latest position for each hash. Zero also stands for an unused slot, which does no
  // harm because the bytes are compared before a match counts.
  uint16_t last_seen[1 << HASH_BITS] = {0};
  uint32_t size = 0;
  uint32_t flags = 0;
  for (uint32_t at = 0, item = 0; at < ASSET_BYTES; ++item)
  {
    if (item % 8 == 0)
      packed[flags = size++] = 0;

    uint32_t length = 0;
    uint32_t distance = 0;
    // Leaves room for the three bytes of the key and for the longest match, so neither reads past
    // the asset.
    if (at + MAX_MATCH <= ASSET_BYTES)
    {
      const uint32_t key = asset[at] << 16 | asset[at + 1] << 8 | asset[at + 2];
      uint16_t* const seen = &last_seen[key * 0x9E3779B1 >> (32 - HASH_BITS)];
      distance = at - *seen;
      *seen = (uint16_t)at;
      // The subtraction makes a distance of 0, as at the very first byte, wrap to a huge number
      // and fail the test.
      while (distance - 1 < WINDOW_BYTES && length < MAX_MATCH &&
             asset[at + length] == asset[at + length - distance])
      {
        ++length;
      }
    }

    if (length < MIN_MATCH)
    {
      packed[size++] = asset[at++];
      continue;
    }
    packed[flags] |= 1 << item % 8;
    // A match of 7 bytes at distance 300 is stored as 0x41 0x2B: length less 3 in the high nibble,
    // distance less 1 in the other twelve bits.
    packed[size++] = (uint8_t)((length - MIN_MATCH) << 4 | (distance - 1) >> 8);
    packed[size++] = (uint8_t)(distance - 1);
    at += length;
  }
  return size;
}

// Stops by the size of the output alone, so the input has to come from pack.
static void unpack(const uint8_t* packed, uint8_t* out)
{
  const uint8_t* const end = out + ASSET_BYTES;
  for (uint32_t flags = 1; out < end; flags >>= 1)
  {
    // The bit above the eight flags marks the end: once it has moved down to 1 the next flag byte
    // is due. Starting at 1 fetches the first.
    if (flags == 1)
      flags = 0x100 | *packed++;
    if ((flags & 1) == 0)
    {
      *out++ = *packed++;
      continue;
    }
    const uint8_t* from = out - 1 - ((packed[0] & 0xF) << 8 | packed[1]);
    // Goes byte by byte because source and output may overlap: at distance 1 the last byte is
    // repeated.
    for (uint32_t length = MIN_MATCH + (packed[0] >> 4); length > 0; --length)
      *out++ = *from++;
    packed += 2;
  }
}

uint32_t compression(uint32_t rounds)
{
  static uint8_t packed[ASSET_BYTES * 2];
  static uint8_t unpacked[ASSET_BYTES];
  make_asset();
  uint32_t digest = 0;
  while (rounds-- > 0)
  {
    digest = mix(digest, pack(packed));
    unpack(packed, unpacked);
    for (uint32_t i = 0; i < ASSET_BYTES; ++i)
      digest = digest * 31 + unpacked[i];
    asset[digest % ASSET_BYTES] ^= 1;
  }
  return digest;
}
