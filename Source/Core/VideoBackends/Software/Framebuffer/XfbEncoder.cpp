/*
 * Produces the picture for the television in two passes. The first filters each source row with
 * its neighbours above and below, applies gamma, converts to YUV and packs pairs of pixels into a
 * static buffer at the original height. The second scales that buffer vertically into guest memory
 * by nearest neighbour. The static buffer means that two copies must not run at the same time.
 */
#include "VideoBackends/Software/Framebuffer/XfbEncoder.h"

#include <array>
#include <cmath>

#include "Common/Logging/Log.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Framebuffer/CopyRegion.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/VideoConfig.h"

namespace SW::SWEfb
{
namespace
{
constexpr s32 BLACK_LUMA = 16;
constexpr s32 NO_CHROMA = 128;

// Even pixels carry U and odd ones V.
struct XfbPixel
{
  u8 luma;
  u8 chroma;
};

struct YUV
{
  s32 y, u, v;
};

// A row with a copy of its first and its last pixel at the two ends.
using Scanline = std::array<YUV, EFB_WIDTH + 2>;
using GammaTable = std::array<u8, 256>;

// In 64ths.
struct RowWeights
{
  s32 above, own, below;
};

std::array<XfbPixel, EFB_WIDTH * EFB_HEIGHT> s_unscaled;

RowWeights GetRowWeights()
{
  const CopyFilter::Coefficients c = bpmem.copy_filter.GetCoefficients();
  const RowWeights weights = {c[0] + c[1], c[2] + c[3] + c[4], c[5] + c[6]};
  // Folding all the weight into the row itself keeps the overall brightness that the filter would
  // have given, and spares the reads of the other rows.
  if (g_active_video_config.DisableCopyFilter)
    return {0, weights.above + weights.own + weights.below, 0};
  return weights;
}

GammaTable MakeGammaTable(float gamma)
{
  GammaTable table;
  // Truncates: with a gamma of 2, an input of 64 gives 127.75 and so 127.
  for (u32 i = 0; i < table.size(); ++i)
    table[i] = ToByte(std::pow(float(i) / 255.0f, 1.0f / gamma) * 255.0f);
  return table;
}

YUV ToYUV(s32 r, s32 g, s32 b)
{
  // Rounds to the nearest. The results are still without their offsets, so chroma is signed and
  // any grey has a chroma of 0; white has a luma of 219, to which PackScanline adds 16.
  const auto round = [](s32 value) { return (value + 128) >> 8; };
  return {round(66 * r + 129 * g + 25 * b), round(-38 * r - 74 * g + 112 * b),
          round(112 * r - 94 * g - 18 * b)};
}

void ReadScanline(Scanline& scanline, const Common::Rect& source, s32 y, const RowWeights& weights,
                  const GammaTable& gamma)
{
  const CopyTrigger trigger = bpmem.copy_trigger;
  // With clamping, the first row is its own upper neighbour and the last its own lower one.
  // Without it, rows outside the rectangle are blended in, up to the edge of the EFB.
  const s32 y_above = std::max(trigger.ClampsTop() ? source.top : 0, y - 1);
  const s32 y_below =
      std::min((trigger.ClampsBottom() ? source.bottom : s32(EFB_HEIGHT)) - 1, y + 1);

  for (s32 x = source.left; x < source.right; ++x)
  {
    const Color own = ReadColor(x, y);
    const Color above = weights.above != 0 ? ReadColor(x, y_above) : own;
    const Color below = weights.below != 0 ? ReadColor(x, y_below) : own;
    const auto filter = [&](Component c) {
      const s32 sum = above[c] * weights.above + own[c] * weights.own + below[c] * weights.below;
      // The weights may add up to more than 64, so the sum is limited to the range of the table.
      return gamma[std::min(sum / 64, 255)];
    };
    scanline[1 + x - source.left] = ToYUV(filter(RED), filter(GREEN), filter(BLUE));
  }
  // The first pixel needs a left neighbour for the blur. The copy at the end is read if the width
  // is odd, when it serves as the right half of the last pair.
  scanline[0] = scanline[1];
  scanline[source.GetWidth() + 1] = scanline[source.GetWidth()];
}

// A pair of pixels shares the chroma of its left one, blurred with both neighbours.
void PackScanline(XfbPixel* row, const Scanline& scanline, s32 width)
{
  for (s32 x = 0; x < width; x += 2)
  {
    // The scanline is shifted by one, so index x is the pixel before the pair. The weights 1, 2
    // and 1 add up to 4, hence the shift by two.
    const YUV& before = scanline[x];
    const YUV& left = scanline[x + 1];
    const YUV& right = scanline[x + 2];
    row[x] = {u8(BLACK_LUMA + left.y), u8(NO_CHROMA + ((before.u + 2 * left.u + right.u) >> 2))};
    row[x + 1] = {u8(BLACK_LUMA + right.y),
                  u8(NO_CHROMA + ((before.v + 2 * left.v + right.v) >> 2))};
  }
}
}  // namespace

void EncodeToXfb(std::span<u8> destination, u32 stride, const Common::Rect& source, float y_scale,
                 float gamma)
{
  if (destination.empty())
  {
    LOG_WARNING(Video, "Tried to copy to invalid XFB address");
    return;
  }
  if (source.left % 2 != 0 || source.right % 2 != 0)
    LOG_WARNING(Video, "Trying to copy XFB to from unaligned EFB source");

  const s32 width = source.GetWidth();
  const s32 height = source.GetHeight();
  const RowWeights weights = GetRowWeights();
  const GammaTable gamma_table = MakeGammaTable(gamma);
  Scanline scanline{};
  for (s32 row = 0; row < height; ++row)
  {
    ReadScanline(scanline, source, source.top + row, weights, gamma_table);
    PackScanline(&s_unscaled[row * EFB_WIDTH], scanline, width);
  }

  // Truncated: 240 rows at a scale of 1.5 make 360 lines. CopyRegion then leaves out the lines
  // beyond the end of the destination.
  const s32 lines = ToInteger(float(height) * y_scale);
  const std::span pixels(reinterpret_cast<XfbPixel*>(destination.data()),
                         destination.size() / sizeof(XfbPixel));
  CopyRegion<XfbPixel>(s_unscaled, {0, 0, width, height}, EFB_WIDTH, EFB_HEIGHT, pixels,
                       {0, 0, width, lines}, s32(stride / sizeof(XfbPixel)), lines);
}
}  // namespace SW::SWEfb
