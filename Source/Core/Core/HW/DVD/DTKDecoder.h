// The decoder of the 4-bit ADPCM audio that the drive streams straight from the disc.

#pragma once

#include <span>

#include "Common/CommonTypes.h"

class PointerWrap;

namespace DVD
{
class DTKDecoder
{
public:
  static constexpr u32 BLOCK_SIZE = 32;
  static constexpr u32 FRAMES_PER_BLOCK = 28;
  static constexpr u32 SAMPLES_PER_BLOCK = 2 * FRAMES_PER_BLOCK;

  void Reset() { m_left = m_right = {}; }
  // The samples alternate, left first.
  void DecodeBlock(std::span<const u8, BLOCK_SIZE> block,
                   std::span<s16, SAMPLES_PER_BLOCK> samples);
  void DoState(PointerWrap& p);

private:
  // The history carries six bits more than the samples.
  struct Channel
  {
    s16 Decode(u8 nibble, u8 header);

    s32 previous = 0;
    s32 second_previous = 0;
  };

  Channel m_left;
  Channel m_right;
};
}  // namespace DVD
