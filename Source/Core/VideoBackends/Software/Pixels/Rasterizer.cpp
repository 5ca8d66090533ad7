/*
 * Fills triangles on the screen in blocks of two by two pixels and gives each covered pixel to the
 * texture environment unit. For each scissor rectangle, a triangle's corner values become planes
 * over the screen, kept in shared state that the block and pixel functions evaluate. A whole
 * block's texture coordinates are worked out before its pixels are drawn, because the level of
 * detail comes from the differences between neighbours. The scissor rectangles and constant
 * colours must be loaded before drawing. The state is shared without locks, so one triangle must
 * be finished before the next begins.
 */
#include "VideoBackends/Software/Pixels/Rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Common/Assert.h"
#include "Common/BitSet.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Pixels/Tev.h"
#include "VideoBackends/Software/Pixels/TriangleSetup.h"
#include "VideoBackends/Software/UnitCounts.h"
#include "VideoCommon/Registers/Scissor.h"
#include "VideoCommon/Statistics.h"

namespace SW::Rasterizer
{
namespace
{
// A block's pixels are numbered row by row.
constexpr s32 BLOCK_SIZE = 2;
constexpr s32 BLOCK_PIXELS = BLOCK_SIZE * BLOCK_SIZE;

struct BlockPixel
{
  // In texels.
  std::array<Vec2f, NUM_XF_TEXGENS> uv;
};

// Colours are linear on the screen. Texture coordinates are divided by w, which makes them so.
struct Slopes
{
  Slope z;
  Slope inverse_w;
  std::array<std::array<Slope, 4>, NUM_XF_COLOR_CHANNELS> colors;
  struct
  {
    Slope s, t, q;
  } tex_coords[NUM_XF_TEXGENS];
};

// The depth plane outlives its triangle: while depth is frozen, later triangles are drawn with it.
// The other planes are set anew before blocks are drawn.
Slopes s_slopes;
std::array<BlockPixel, BLOCK_PIXELS> s_block;
// Triangles are drawn once per entry, so an empty list draws nothing.
std::vector<BPFunctions::ScissorRect> s_scissors;
Tev s_tev;

// The exponent and the top of the mantissa, taken as one fixed-point number.
s32 FixedLog2(float value)
{
  constexpr int MANTISSA_BITS = 23;
  constexpr s32 EXPONENT_BIAS = 127;
  // The bits of a float, without the sign, are nearly its logarithm. A value of 2 gives exactly 1
  // and 3 gives 1.5, where the true logarithm is about 1.58. Zero gives -127, which works as a
  // very low level and needs no special case.
  const u32 magnitude = std::bit_cast<u32>(std::abs(value));
  return s32(magnitude >> (MANTISSA_BITS - LOD_FRACTION_BITS)) -
         (EXPONENT_BIAS << LOD_FRACTION_BITS);
}

LevelOfDetail GetLevelOfDetail(u32 tex_map, u32 coordinate)
{
  const TextureUnit unit = bpmem.GetTextureUnit(tex_map);
  // Pixel 0 is compared with its right neighbour, 1, and the one below it, 2. The whole block
  // shares the resulting level.
  const Vec2f across = s_block[0].uv[coordinate] - s_block[1].uv[coordinate];
  const Vec2f down = s_block[0].uv[coordinate] - s_block[BLOCK_SIZE].uv[coordinate];
  // Diagonal mode adds the horizontal and vertical steps, the other takes the larger: steps of 3
  // and 4 give 7 or 4.
  const auto step = [&unit](float a, float b) {
    return unit.mode0.UsesDiagonalLod() ? std::abs(a) + std::abs(b)
                                        : std::max(std::abs(a), std::abs(b));
  };
  const float texels = std::max(step(across.x, down.x), step(across.y, down.y));

  const s32 lod = FixedLog2(texels) + (unit.mode0.LodBias() >> 1);
  const s32 max_lod = s32(unit.mode1.MaxLod());
  // The maximum is tested first, so it wins if the registers hold a minimum above it, a case that
  // std::clamp does not allow. The filter is chosen by the level before limiting, so a minified
  // texture held at level 0 still uses the minifying filter.
  return {lod > max_lod ? max_lod : std::max(lod, s32(unit.mode1.MinLod())),
          lod > 0 ? unit.mode0.MinifiesLinearly() : unit.mode0.MagnifiesLinearly()};
}

void InterpolateTexCoords(BlockPixel& pixel, s32 x, s32 y)
{
  // The plane holds 1/w, which is linear on the screen, so w itself has to be recovered at each
  // pixel.
  const float w = 1.0f / s_slopes.inverse_w.At(x, y);
  for (u32 i = 0; i < CountRasterizedTexCoords(); ++i)
  {
    const auto& slopes = s_slopes.tex_coords[i];
    const float q = slopes.q.At(x, y) * w;
    // The planes hold s/w and q/w, so multiplying by w/q leaves s/q. With s = 6, q = 2 and w = 4,
    // the plane gives 1.5, the factor is 2 and the result is 3. If q is 0, the factor w gives back
    // s undivided.
    const float projection = q != 0.0f ? w / q : w;
    pixel.uv[i] = {slopes.s.At(x, y) * projection, slopes.t.At(x, y) * projection};
  }
}

// Also for the pixels outside the triangle, which count towards the levels of detail.
void PrepareBlock(s32 x, s32 y)
{
  for (s32 i = 0; i < BLOCK_PIXELS; ++i)
    InterpolateTexCoords(s_block[i], x + i % BLOCK_SIZE, y + i / BLOCK_SIZE);

  const IndirectReferences references = bpmem.indirect_references;
  for (u32 stage = 0; stage < CountIndirectStages(); ++stage)
    s_tev.IndLod[stage] = GetLevelOfDetail(references.TexMap(stage), references.TexCoord(stage));

  for (u32 stage = 0; stage < bpmem.gen_mode.TevStageCount(); ++stage)
  {
    // A stage without a texture needs no level, so its old one is left in place.
    if (const TevOrder order = bpmem.GetTevOrder(stage); order.TextureEnabled())
      s_tev.StageLod[stage] = GetLevelOfDetail(order.TexMap(), order.TexCoord());
  }
}

void DrawPixel(s32 x, s32 y, const BlockPixel& pixel)
{
  ++g_video_stats.frame_counters.rasterized_pixels;
  // The plane can leave the depth range, above all when it is frozen and was set by another
  // triangle.
  const u32 z = std::clamp(ToInteger(s_slopes.z.At(x, y)), 0, s32(MAX_EFB_DEPTH));
  // Testing here spares a hidden pixel all its colour work. The input is counted before the test
  // and the output after it, so their difference is what the test removed.
  if (bpmem.UsesEarlyDepthTest())
  {
    SWEfb::CountQuad(PerfQueryType::EarlyZInput);
    if (!SWEfb::DepthTest(x, y, z))
      return;
    SWEfb::CountQuad(PerfQueryType::EarlyZOutput);
  }

  for (u32 channel = 0; channel < CountColorChannels(); ++channel)
  {
    for (const Component c : RGBA)
      s_tev.ChannelColor[channel][c] = ToByte(s_slopes.colors[channel][c].At(x, y));
  }
  for (u32 i = 0; i < CountRasterizedTexCoords(); ++i)
  {
    // Texels become fixed-point numbers here, with TEXEL_FRACTION_BITS bits for the fraction.
    const Vec2f fixed = pixel.uv[i] * (1 << TEXEL_FRACTION_BITS);
    s_tev.TexCoordIn[i] = Tev::Narrow({ToInteger(fixed.x), ToInteger(fixed.y)});
  }
  // Draw works from the colours, coordinates and levels of detail stored in s_tev, so these must
  // be in place before the call.
  s_tev.Draw(x, y, z);
}

void DrawBlock(const TriangleSetup& triangle, const Common::Rect& area, s32 left, s32 top)
{
  // Bit i stands for pixel i of the block: pixels 0 and 3 alone give 1001 in binary, which is 9.
  u32 coverage = 0;
  for (s32 i = 0; i < BLOCK_PIXELS; ++i)
  {
    const s32 x = left + i % BLOCK_SIZE;
    const s32 y = top + i / BLOCK_SIZE;
    // Blocks start at even positions, so they can reach past the area on any side. Those pixels
    // must not be drawn, even where the triangle covers them.
    const bool in_area = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
    coverage |= u32(in_area && triangle.Covers(x, y)) << i;
  }
  if (coverage == 0)
    return;

  // This must come before the first pixel is drawn, since it fills the coordinates and levels that
  // DrawPixel uses.
  PrepareBlock(left, top);
  for (const int i : Common::BitSet32::FromMask(coverage))
    DrawPixel(left + i % BLOCK_SIZE, top + i / BLOCK_SIZE, s_block[i]);
}

void SetDepthSlope(const TriangleSetup& triangle, const OutputVertex& v0, const OutputVertex& v1,
                   const OutputVertex& v2)
{
  // While depth is frozen the previous plane stays in force.
  if (!bpmem.gen_mode.FreezesDepth())
    s_slopes.z = triangle.GetSlope(v0.screen.z, v1.screen.z, v2.screen.z);
}

void SetAttributeSlopes(const TriangleSetup& triangle, const OutputVertex& v0,
                        const OutputVertex& v1, const OutputVertex& v2)
{
  // The corners must have a w other than 0, as nothing here guards the division.
  const std::array inverse_w = {1.0f / v0.projected.w, 1.0f / v1.projected.w,
                                1.0f / v2.projected.w};
  s_slopes.inverse_w = triangle.GetSlope(inverse_w[0], inverse_w[1], inverse_w[2]);

  for (u32 i = 0; i < CountColorChannels(); ++i)
  {
    for (const Component c : RGBA)
      s_slopes.colors[i][c] = triangle.GetSlope(v0.color[i][c], v1.color[i][c], v2.color[i][c]);
  }

  for (u32 i = 0; i < CountRasterizedTexCoords(); ++i)
  {
    // s, t and q are all divided by the corner's w, so that InterpolateTexCoords can undo it at
    // the pixel.
    const Vec3f a = v0.tex_coord[i] * inverse_w[0];
    const Vec3f b = v1.tex_coord[i] * inverse_w[1];
    const Vec3f c = v2.tex_coord[i] * inverse_w[2];
    s_slopes.tex_coords[i] = {triangle.GetSlope(a.x, b.x, c.x), triangle.GetSlope(a.y, b.y, c.y),
                              triangle.GetSlope(a.z, b.z, c.z)};
  }
}
}  // namespace

void Init()
{
  // Gives depth a defined plane in case it is frozen before a triangle has set one.
  s_slopes.z = {.f0 = 1.0f};
}

void UpdateScissorRects()
{
  s_scissors = BPFunctions::ComputeScissorRects().candidates;
  for (const BPFunctions::ScissorRect& scissor : s_scissors)
  {
    // DrawTriangleFrontFace limits its pixels by these rectangles alone, so they must lie inside
    // the framebuffer.
    ASSERT(scissor.rect.left >= 0);
    ASSERT(scissor.rect.right <= static_cast<int>(EFB_WIDTH));
    ASSERT(scissor.rect.top >= 0);
    ASSERT(scissor.rect.bottom <= static_cast<int>(EFB_HEIGHT));
  }
}

void LoadKonstColors()
{
  s_tev.SetKonstColors();
}

void UpdateZSlope(const OutputVertex& v0, const OutputVertex& v1, const OutputVertex& v2,
                  s32 x_offset, s32 y_offset)
{
  // Only the depth plane is set, and no pixel is drawn. The offsets must be those of the scissor
  // the plane is meant for, since they shift the triangle.
  SetDepthSlope(TriangleSetup({v0.screen, v1.screen, v2.screen}, x_offset, y_offset), v0, v1, v2);
}

void DrawTriangleFrontFace(const OutputVertex& v0, const OutputVertex& v1, const OutputVertex& v2)
{
  ++g_video_stats.frame_counters.num_triangles_drawn;
  for (const BPFunctions::ScissorRect& scissor : s_scissors)
  {
    // Rectangles can have different offsets, so the edges and planes are worked out again for
    // each. The depth plane of the last one is what remains for freezing.
    const TriangleSetup triangle({v0.screen, v1.screen, v2.screen}, scissor.x_offset,
                                 scissor.y_offset);
    // Even a triangle that the scissor removes gives its plane to depth freezing.
    SetDepthSlope(triangle, v0, v1, v2);

    const Common::Rect area = triangle.GetBounds().ClampedTo(scissor.rect);
    if (area.left >= area.right || area.top >= area.bottom)
      continue;

    // The attribute planes wait until some area is left, since unlike the depth plane they are not
    // kept for later triangles.
    SetAttributeSlopes(triangle, v0, v1, v2);
    // ANDing with -2 clears the lowest bit, so a left edge of 7 starts at 6. Blocks thus lie on
    // the same even grid for every triangle, and the pixels grouped for the level of detail do not
    // depend on a triangle's position.
    for (s32 y = area.top & -BLOCK_SIZE; y < area.bottom; y += BLOCK_SIZE)
    {
      for (s32 x = area.left & -BLOCK_SIZE; x < area.right; x += BLOCK_SIZE)
        DrawBlock(triangle, area, x, y);
    }
  }
}
}  // namespace SW::Rasterizer
