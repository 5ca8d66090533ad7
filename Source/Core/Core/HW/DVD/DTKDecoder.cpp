/*
 * Expands 32-byte blocks of 4-bit codes into 16-bit stereo samples. The first two bytes of a block
 * are the left and right headers, each naming a filter and a shift, and every byte from the fifth
 * on holds one code for each channel. Each decoded value feeds the next predictions, so blocks
 * must be decoded in stream order, with a Reset before unrelated audio.
 */
#include "Core/HW/DVD/DTKDecoder.h"

#include <algorithm>
#include <array>

#include "Common/PointerWrap.h"

namespace DVD
{
namespace
{
constexpr u32 FIRST_FRAME_OFFSET = 4;
constexpr int EXTRA_BITS = 6;

// In 64ths. The filters that a header can name beyond these predict nothing.
struct Filter
{
  s64 previous;
  s64 second_previous;
};
constexpr std::array<Filter, 16> FILTERS = {{{0, 0}, {60, 0}, {115, -52}, {98, -55}}};
}  // namespace

s16 DTKDecoder::Channel::Decode(u8 nibble, u8 header)
{
  const Filter& filter = FILTERS[header >> 4];
  const int shift = header & 0xF;

  const s64 weighted = previous * filter.previous + second_previous * filter.second_previous;
  const s32 prediction = s32(std::clamp<s64>((weighted + 32) >> 6, -0x20'0000, 0x1F'FFFF));
  // The code goes to the top four bits of an s16 so that its sign survives the shift: 0xF with a
  // shift of 12 gives 0xF000 >> 12 = -1.
  const s32 residual = s16(nibble << 12) >> shift;

  second_previous = previous;
  // The history keeps the value before it is clamped; only the returned sample is limited to 16
  // bits.
  previous = (residual << EXTRA_BITS) + prediction;
  return s16(std::clamp(previous >> EXTRA_BITS, -0x8000, 0x7FFF));
}

void DTKDecoder::DecodeBlock(std::span<const u8, BLOCK_SIZE> block,
                             std::span<s16, SAMPLES_PER_BLOCK> samples)
{
  for (u32 frame = 0; frame < FRAMES_PER_BLOCK; ++frame)
  {
    const u8 nibbles = block[FIRST_FRAME_OFFSET + frame];
    samples[2 * frame] = m_left.Decode(nibbles & 0xF, block[0]);
    samples[2 * frame + 1] = m_right.Decode(nibbles >> 4, block[1]);
  }
}

void DTKDecoder::DoState(PointerWrap& p)
{
  for (Channel* channel : {&m_left, &m_right})
  {
    p.Do(channel->previous);
    p.Do(channel->second_previous);
  }
}
}  // namespace DVD
