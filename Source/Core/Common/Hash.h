// Checksums and fast hashes. None of them is cryptographic.

#pragma once

#include <span>

#include "Common/CommonTypes.h"

// Reads about `samples` evenly spaced words, or everything if that is 0. The value depends on the
// host's processor, so it must not be stored or sent anywhere.
u64 GetHash64(const u8* data, u32 length, u32 samples);

// The two hashes that GetHash64 chooses between. The first needs SSE4.2.
u64 GetCRC32Hash64(const u8* data, u32 length, u32 samples);
u64 GetMurmurHash3x64(const u8* data, u32 length, u32 samples);

constexpr u32 CRC32Initial()
{
  return 0;
}
u32 UpdateCRC32(u32 crc, std::span<const u8> bytes);
u32 ComputeCRC32(std::span<const u8> bytes);

u32 ComputeAdler32(std::span<const u8> bytes);

// The hash by which DSP microcodes are known.
u32 HashRotatingXor(std::span<const u8> bytes);
