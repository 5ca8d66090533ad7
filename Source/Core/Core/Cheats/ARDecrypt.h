// The encrypted text form of Action Replay codes: lines of 13 characters that carry a DES-encrypted
// word pair and a parity bit each, with a checksum over the whole code in its first line.

#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Common/CommonTypes.h"

namespace ActionReplay
{
struct AREntry;

// Two words a round for sixteen rounds, in the order in which the rounds use them. For round r,
// word 2r holds the 6-bit key groups of S-boxes 1, 3, 5 and 7 in its bytes 3 to 0, and word
// 2r + 1 those of S-boxes 2, 4, 6 and 8.
using KeySchedule = std::array<u32, 32>;

struct DecryptResult
{
  u32 game_id = 0;
  u32 region = 0;
};

// The format's own key is not part of this system. Until a schedule is set, encrypted lines are
// reported and left out.
void SetKeySchedule(std::optional<KeySchedule> schedule);
bool HasKeySchedule();
// The schedule that decrypts what the ordinary DES encrypts with the 8-byte key.
KeySchedule MakeDecryptionSchedule(std::span<const u8, 8> key);

// Appends the code lines of a code's encrypted texts, 13 characters each, to `ops`.
std::optional<DecryptResult> DecryptCodes(std::span<const std::string> texts,
                                          std::vector<AREntry>& ops);

// The word pairs of the texts, or the index of the first text whose parity fails.
std::variant<std::vector<u32>, size_t> DecodeCodeText(std::span<const std::string> texts);
// One DES operation on the block of w0's bytes, least significant first, followed by w1's.
void DecryptBlock(const KeySchedule& schedule, u32& w0, u32& w1);
// Decrypts every pair in place, and answers whether the checksum in the first word matches.
std::optional<DecryptResult> CheckVerificationCode(const KeySchedule& schedule,
                                                   std::span<u32> words);
// The CRC-16 with the reflected polynomial 0x8408, starting from `crc`.
u16 ChecksumStep(u16 crc, u8 byte);
}  // namespace ActionReplay
