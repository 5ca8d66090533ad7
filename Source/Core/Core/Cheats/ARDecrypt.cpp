/*
 * Turns the 13-character lines of an encrypted code into plain pairs of command and value.
 * DecryptCodes drives the path: DecodeCodeText unpacks each line into two words and checks its
 * parity, CheckVerificationCode decrypts the pairs with DES and tests the checksum held in the
 * first one, and the pairs are then appended to the caller's list. The DES lookup tables are built
 * at compile time from the permutations and S-boxes of the standard. The only mutable state is the
 * key schedule, which has to be set before DecryptCodes can yield anything.
 */
#include "Core/Cheats/ARDecrypt.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Cheats/ActionReplay.h"

namespace ActionReplay
{
namespace
{
// Characters of the code text; the last four stand for 1, 1, 0 and 5.
constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRTUVWXYZILOS";
// Indexed by a character's distance past the 32 regular symbols, so the entries must keep the
// order of the last four letters of ALPHABET.
constexpr std::array<u8, 4> DIGIT_LOOKALIKES = {1, 1, 0, 5};
// Thirteen symbols of 5 bits make 65 bits: two 32-bit words and one parity bit.
constexpr size_t TEXT_LENGTH = 13;

// The permutations and S-boxes of the DES standard, with bits counted from 1 at the most
// significant end, as the standard counts them.
constexpr std::array<u8, 64> INITIAL_PERMUTATION = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
constexpr std::array<u8, 32> ROUND_PERMUTATION = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                                  26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                                  3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
// Positions 8, 16, 24 and so on do not occur, so the lowest bit of each key byte has no effect on
// the schedule.
constexpr std::array<u8, 56> KEY_CHOICE_1 = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                             63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::array<u8, 48> KEY_CHOICE_2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of a key half, so both halves are back where they began after
// the last round.
constexpr std::array<u8, 16> KEY_SHIFTS = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Row by the outer two input bits, column by the inner four.
constexpr u8 S_BOXES[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Bit `position` (from 1, most significant first) of a value `width` bits wide.
constexpr u64 BitOf(u64 value, unsigned width, unsigned position)
{
  return (value >> (width - position)) & 1;
}

// Entry i of the table names the input bit that becomes output bit i + 1, counted from the top.
// The result is N bits wide, so the table alone decides whether bits are dropped.
template <size_t N>
constexpr u64 Permute(u64 value, unsigned width, const std::array<u8, N>& table)
{
  u64 result = 0;
  for (const u8 position : table)
    result = result << 1 | BitOf(value, width, position);
  return result;
}

// The output of one S-box for each of its inputs, already through the round's permutation, and
// rotated left by a bit because the rounds keep both halves rotated so.
using SPTable = std::array<u32, 64>;
// Joins the S-box lookup and the round permutation, so that a round needs eight table reads and no
// bit-by-bit work.
constexpr std::array<SPTable, 8> MakeSPTables()
{
  std::array<SPTable, 8> tables{};
  for (unsigned box = 0; box < 8; ++box)
  {
    for (unsigned input = 0; input < 64; ++input)
    {
      // Input 27 is 011011 in binary: the outer bits 0 and 1 give row 1, the inner 1101 gives
      // column 13, and the first box holds 5 there.
      const unsigned row = (input >> 4 & 2) | (input & 1);
      const unsigned column = input >> 1 & 0xF;
      // Box 0 fills the top nibble and box 7 the lowest. As each box has its own nibble before the
      // permutation, entries of different boxes never share a set bit, which is why Round can join
      // them with OR.
      const u32 placed = u32{S_BOXES[box][row][column]} << (28 - 4 * box);
      tables[box][input] = std::rotl(u32(Permute(placed, 32, ROUND_PERMUTATION)), 1);
    }
  }
  return tables;
}
constexpr std::array<SPTable, 8> SP_TABLES = MakeSPTables();

// The table says where each output bit comes from, and the inverse sends it back. The first entry
// of INITIAL_PERMUTATION is 58, so inverse[57] becomes 1 and bit 1 returns to position 58.
constexpr std::array<u8, 64> InvertPermutation(const std::array<u8, 64>& table)
{
  std::array<u8, 64> inverse{};
  for (unsigned i = 0; i < 64; ++i)
    inverse[table[i] - 1] = u8(i + 1);
  return inverse;
}
constexpr std::array<u8, 64> FINAL_PERMUTATION = InvertPermutation(INITIAL_PERMUTATION);

using NibbleTable = std::array<u16, 16>;
// The byte table of the CRC splits into one for each nibble, since the CRC is linear.
constexpr NibbleTable MakeChecksumTable(unsigned shift)
{
  NibbleTable table{};
  for (unsigned nibble = 0; nibble < 16; ++nibble)
  {
    // The shift places the nibble in the lower or upper half of the byte. Both tables still take
    // eight steps, because each entry stands for the share of one nibble in a whole byte's CRC.
    u16 crc = u16(nibble << shift);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? u16(crc >> 1 ^ 0x8408) : u16(crc >> 1);
    table[nibble] = crc;
  }
  return table;
}
constexpr NibbleTable CHECKSUM_LOW = MakeChecksumTable(0);
constexpr NibbleTable CHECKSUM_HIGH = MakeChecksumTable(4);

// Empty until SetKeySchedule is given a schedule, and empty again after it is given nullopt.
std::optional<KeySchedule> s_schedule;

// Lower-case letters are folded first, so 'l', 'L' and '1' all give 1. A character outside
// ALPHABET gives nullopt, which DecodeCodeText treats as a bad line.
std::optional<u32> CharacterValue(char c)
{
  const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  const size_t position = ALPHABET.find(upper);
  if (position == std::string_view::npos)
    return std::nullopt;
  // For the 32 regular symbols this subtraction wraps around, but the result is then not used. 'O'
  // is at position 34, which gives index 2 and so the value 0.
  const size_t lookalike = position - (ALPHABET.size() - DIGIT_LOOKALIKES.size());
  return u32(position < 32 ? position : DIGIT_LOOKALIKES[lookalike]);
}

// Computes the DES round function on a half that is kept rotated left by one bit. In that form the
// 6-bit groups for S-boxes 2, 4, 6 and 8 already lie in the low six bits of the four bytes, and
// rotating right by four brings those for 1, 3, 5 and 7 there. The key words have the same layout,
// so one XOR mixes in four groups.
u32 Round(u32 right, const u32* keys)
{
  const u32 odd = std::rotr(right, 4) ^ keys[0];
  const u32 even = right ^ keys[1];
  return SP_TABLES[6][odd & 0x3F] | SP_TABLES[4][odd >> 8 & 0x3F] | SP_TABLES[2][odd >> 16 & 0x3F] |
         SP_TABLES[0][odd >> 24 & 0x3F] | SP_TABLES[7][even & 0x3F] |
         SP_TABLES[5][even >> 8 & 0x3F] | SP_TABLES[3][even >> 16 & 0x3F] |
         SP_TABLES[1][even >> 24 & 0x3F];
}

// With w0 = 0x04030201 the block starts with the bytes 01 02 03 04. DecryptBlock swaps the same
// way when it stores the result.
u64 BlockOf(u32 w0, u32 w1)
{
  return u64{std::byteswap(w0)} << 32 | std::byteswap(w1);
}
}  // namespace

void SetKeySchedule(std::optional<KeySchedule> schedule)
{
  s_schedule = schedule;
}

bool HasKeySchedule()
{
  return s_schedule.has_value();
}

KeySchedule MakeDecryptionSchedule(std::span<const u8, 8> key)
{
  u64 key_bits = 0;
  for (const u8 byte : key)
    key_bits = key_bits << 8 | byte;
  const u64 chosen = Permute(key_bits, 64, KEY_CHOICE_1);
  u32 c = u32(chosen >> 28), d = u32(chosen & 0x0FFF'FFFF);

  KeySchedule schedule{};
  for (unsigned round = 0; round < 16; ++round)
  {
    const auto rotate = [shift = KEY_SHIFTS[round]](u32 half) {
      // The half has 28 bits in a 32-bit word, so the bits pushed out at the top are brought back
      // by hand: 0x8000000 shifted by 1 becomes 1.
      return (half << shift | half >> (28 - shift)) & 0x0FFF'FFFF;
    };
    // The rotations build on those of the round before, so the loop must run in encryption order
    // although the slots fill from the end: round 0 goes to words 30 and 31, round 15 to words 0
    // and 1.
    c = rotate(c);
    d = rotate(d);
    const u64 subkey = Permute(u64{c} << 28 | d, 56, KEY_CHOICE_2);
    const auto group = [subkey](unsigned box) { return u32(subkey >> (42 - 6 * box) & 0x3F); };
    // Decryption takes the subkeys from the last round to the first.
    const unsigned slot = 2 * (15 - round);
    schedule[slot] = group(0) << 24 | group(2) << 16 | group(4) << 8 | group(6);
    schedule[slot + 1] = group(1) << 24 | group(3) << 16 | group(5) << 8 | group(7);
  }
  return schedule;
}

void DecryptBlock(const KeySchedule& schedule, u32& w0, u32& w1)
{
  const u64 permuted = Permute(BlockOf(w0, w1), 64, INITIAL_PERMUTATION);
  // The halves stay rotated through all sixteen rounds, as Round expects, and are turned back once
  // after the loop.
  u32 left = std::rotl(u32(permuted >> 32), 1);
  u32 right = std::rotl(u32(permuted), 1);
  for (unsigned round = 0; round < 16; ++round)
  {
    left ^= Round(right, &schedule[2 * round]);
    std::swap(left, right);
  }
  // The loop also swaps after the last round, where DES does not, so right goes first here to undo
  // that swap.
  const u64 output = u64{std::rotr(right, 1)} << 32 | std::rotr(left, 1);
  const u64 block = Permute(output, 64, FINAL_PERMUTATION);
  w0 = std::byteswap(u32(block >> 32));
  w1 = std::byteswap(u32(block));
}

u16 ChecksumStep(u16 crc, u8 byte)
{
  const u8 t = byte ^ u8(crc);
  return CHECKSUM_LOW[t & 0xF] ^ CHECKSUM_HIGH[t >> 4] ^ u16(crc >> 8);
}

// Stops at the first bad line, so the caller gets either two words for every text or no words at
// all. A wrong length, an unknown character and a parity mismatch are all answered with the index.
std::variant<std::vector<u32>, size_t> DecodeCodeText(std::span<const std::string> texts)
{
  std::vector<u32> words;
  words.reserve(texts.size() * 2);
  for (size_t index = 0; index < texts.size(); ++index)
  {
    const std::string& text = texts[index];
    std::array<u32, TEXT_LENGTH> values{};
    // A character outside the alphabet has no value; the line counts as one whose parity fails.
    if (text.size() != TEXT_LENGTH)
      return index;
    for (size_t i = 0; i < TEXT_LENGTH; ++i)
    {
      const std::optional<u32> value = CharacterValue(text[i]);
      if (!value)
        return index;
      values[i] = *value;
    }

    // Symbol 6 lies across both words: its upper two bits end w0 and its lower three begin w1,
    // where the shift by 29 pushes the other two out. The last symbol gives four bits to w1 and
    // keeps its lowest for the parity.
    u32 w0 = values[6] >> 3, w1 = values[12] >> 1;
    for (unsigned i = 0; i < 6; ++i)
    {
      w0 |= values[i] << (27 - 5 * i);
      w1 |= values[6 + i] << (29 - 5 * i);
    }
    // The XOR of the words has the parity of all 64 bits together. Twelve zeros and a '3' pass,
    // with w1 = 1 and parity bit 1; twelve zeros and a '1' fail, as no bit is set but the parity
    // bit is 1.
    if (u32(std::popcount(w0 ^ w1) & 1) != (values[12] & 1))
      return index;
    words.push_back(w0);
    words.push_back(w1);
  }
  return words;
}

// Needs at least one pair, which DecryptCodes ensures by leaving early when there are no texts.
// The words stay decrypted even when the check fails, and DecryptCodes then uses them.
std::optional<DecryptResult> CheckVerificationCode(const KeySchedule& schedule,
                                                   std::span<u32> words)
{
  for (size_t i = 0; i + 1 < words.size(); i += 2)
    DecryptBlock(schedule, words[i], words[i + 1]);

  // The checksum sits in the top four bits of the first word, and the CRC is taken with those bits
  // at zero, so they are saved and cleared first.
  const u32 expected = words[0] >> 28;
  words[0] &= 0x0FFF'FFFF;
  u16 crc = 0;
  for (const u32 word : words)
  {
    for (unsigned byte = 0; byte < 4; ++byte)
      crc = ChecksumStep(crc, u8(word >> (8 * byte)));
  }
  // The four nibbles of the CRC are folded into one: 0x1234 gives 1 ^ 2 ^ 3 ^ 4 = 4.
  const u32 folded = (crc >> 12 ^ crc >> 8 ^ crc >> 4 ^ crc) & 0xF;
  if (folded != expected)
    return std::nullopt;
  return DecryptResult{.game_id = words[0] >> 17 & 0x7FF, .region = words[1] >> 28 & 3};
}

// An empty result does not mean that ops is unchanged: after a failed checksum the pairs are still
// appended. Without texts, without a key schedule or with a bad line, nothing is added.
std::optional<DecryptResult> DecryptCodes(std::span<const std::string> texts,
                                          std::vector<AREntry>& ops)
{
  if (texts.empty())
    return std::nullopt;
  if (!s_schedule)
  {
    LOG_ERROR(ActionReplay,
              "Encrypted Action Replay codes cannot be decrypted without the format's key; "
              "{} encrypted line(s) skipped",
              texts.size());
    return std::nullopt;
  }

  auto decoded = DecodeCodeText(texts);
  if (const size_t* const failing = std::get_if<size_t>(&decoded))
  {
    ALERT(false, Warning, ActionReplay,
          "Action Replay Code Decryption Error:\nParity Check Failed\n\nCulprit Code:\n{0}",
          texts[*failing]);
    return std::nullopt;
  }

  std::vector<u32>& words = std::get<std::vector<u32>>(decoded);
  const std::optional<DecryptResult> result = CheckVerificationCode(*s_schedule, words);
  if (result)
  {
    LOG_INFO(ActionReplay, "Decrypted AR Code: GameID:{:08X} Region:{}", result->game_id,
             result->region);
    // Starts at 2 because the first pair carries the verification data and is no code to run.
    for (size_t i = 2; i < words.size(); i += 2)
      ops.push_back({words[i], words[i + 1]});
    return result;
  }

  LOG_ERROR(ActionReplay,
            "Decryption Error: CRC Check Failed. First Code in Block (should be verification "
            "code): {}",
            texts.front());
  // Here the first pair is kept as well, since it has not proved to be a verification line.
  for (size_t i = 0; i < words.size(); i += 2)
  {
    LOG_WARNING(ActionReplay, "Decrypted AR Code without verification code: {:08X} {:08X}",
                words[i], words[i + 1]);
    ops.push_back({words[i], words[i + 1]});
  }
  return std::nullopt;
}
}  // namespace ActionReplay
