/*
 * Measures how far a texture's stored levels are from plain reductions of its first level, and
 * compares the mean distance with a threshold. Each expected level is reduced from the expected
 * level before it, not from the stored one, so a foreign picture in one level does not hide the
 * next. Levels must be added in order, the largest first.
 */
#include "VideoCommon/Textures/ArbitraryMipmapDetector.h"

#include <algorithm>
#include <cmath>

#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

namespace
{
using Level = ArbitraryMipmapDetector::Level;

// A root mean square of 25.6 steps, out of 256, is thus 10 percent.
constexpr float STEPS_PER_PERCENT = 2.56f;

// Averages squares of four texels. A source that is one texel wide or high repeats it.
Level Downsample(const Level& source, u32 width, u32 height, u8* pixels)
{
  u8* out = pixels;
  for (u32 y = 0; y < height; ++y)
  {
    // For a source one texel high, top and bottom are both row 0, which keeps the reads in bounds.
    const u32 top = std::min(2 * y, source.height - 1);
    const u32 bottom = std::min(2 * y + 1, source.height - 1);
    for (u32 x = 0; x < width; ++x)
    {
      const u32 left = std::min(2 * x, source.width - 1);
      const u32 right = std::min(2 * x + 1, source.width - 1);
      for (u32 channel = 0; channel < DECODED_TEXEL_SIZE; ++channel)
      {
        // The added 2 rounds to the nearest value: 1, 1, 2, 2 add up to 6 and give 2.
        const u32 sum = source.TexelAt(left, top)[channel] + source.TexelAt(right, top)[channel] +
                        source.TexelAt(left, bottom)[channel] +
                        source.TexelAt(right, bottom)[channel];
        *out++ = u8((sum + 2) / 4);
      }
    }
  }
  return {width, height, width, pixels};
}

// The root of the mean square over all channels, in percent.
float AverageDiff(const Level& a, const Level& b)
{
  const u32 row_bytes = a.width * DECODED_TEXEL_SIZE;
  u64 sum = 0;
  for (u32 y = 0; y < a.height; ++y)
  {
    for (u32 i = 0; i < row_bytes; ++i)
    {
      const int difference = a.TexelAt(0, y)[i] - b.TexelAt(0, y)[i];
      sum += u32(difference * difference);
    }
  }
  return std::sqrt(float(sum) / float(row_bytes * a.height)) / STEPS_PER_PERCENT;
}
}  // namespace

const u8* ArbitraryMipmapDetector::Level::TexelAt(u32 x, u32 y) const
{
  return pixels + (size_t{y} * row_length + x) * DECODED_TEXEL_SIZE;
}

bool ArbitraryMipmapDetector::HasArbitraryMipmaps(std::span<u8> scratch, float threshold) const
{
  if (m_level_count < 2)
    return false;

  // Each level is read from one half while the next is written to the other. Level 1 goes to the
  // second half, level 2 to the first.
  const std::array halves = {scratch.data(), scratch.data() + scratch.size() / 2};
  Level expected = m_levels[0];
  float total = 0;
  for (u32 i = 1; i < m_level_count; ++i)
  {
    expected = Downsample(expected, m_levels[i].width, m_levels[i].height, halves[i % 2]);
    total += AverageDiff(m_levels[i], expected);
  }
  // The first level has nothing to be compared with, hence one less.
  return total / float(m_level_count - 1) > threshold;
}
