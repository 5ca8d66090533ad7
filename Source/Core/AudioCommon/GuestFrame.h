// Sound as the console hands it over: big-endian, the right sample first, at a rate that is given
// as a divisor of the audio clock.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

constexpr u32 SAMPLE_RATE_DIVIDEND = 108'000'000;
// The volume at which an input is left as it is.
constexpr s32 UNITY_INPUT_VOLUME = 256;

struct GuestFrame
{
  Common::BigEndian<s16> right;
  Common::BigEndian<s16> left;
};
static_assert(sizeof(GuestFrame) == 4 && alignof(GuestFrame) == 1);

inline std::span<const GuestFrame> AsGuestFrames(const void* bytes, size_t size)
{
  return {static_cast<const GuestFrame*>(bytes), size / sizeof(GuestFrame)};
}
