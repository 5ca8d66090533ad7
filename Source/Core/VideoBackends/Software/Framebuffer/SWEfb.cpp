/*
 * Stores the framebuffer's colours and depths in one array of three-byte pixels and applies the
 * guest's pixel format and update masks on the way in and out. Colours are packed and unpacked by
 * format, while depths are kept as plain 24-bit numbers. The depth test and the rectangle clear go
 * through the same read and write functions as single pixels, so the registers have to hold the
 * right state when any of these is called. The performance counters are separate state, which
 * other threads may read.
 */
#include "VideoBackends/Software/Framebuffer/SWEfb.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "Common/Logging/Log.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace SW::SWEfb
{
namespace
{
constexpr u32 PLANE_PIXELS = EFB_WIDTH * EFB_HEIGHT;
constexpr u32 RGBA6_ALPHA_MASK = 0x00'003F;
constexpr u32 PIXEL_MASK = 0xFF'FFFF;

// The hardware counts blocks of two by two that have any pixel drawn. This approximates that.
constexpr u32 PIXELS_PER_QUAD = 3;

// The quads are atomic because other threads may read them. The pixels gathered towards the next
// quad are touched by CountQuad alone.
struct Counter
{
  std::atomic<u32> quads = 0;
  u32 pixels = 0;
};

// Little-endian. The colours come first, then the depths.
std::array<std::array<u8, 3>, 2 * PLANE_PIXELS> s_pixels;
std::array<Counter, NUM_PERF_QUERY_TYPES> s_counters;

u32 GetIndex(u32 x, u32 y, bool depth)
{
  return x + y * EFB_WIDTH + (depth ? PLANE_PIXELS : 0);
}

u32 Load(u32 index)
{
  const auto [low, middle, high] = s_pixels[index];
  return low | middle << 8 | high << 16;
}

void Store(u32 index, u32 value)
{
  s_pixels[index] = {u8(value), u8(value >> 8), u8(value >> 16)};
}

bool CheckPixelFormat()
{
  // The comparison relies on the order of the enumerators: those up to Z24 have a layout here. For
  // the others each access logs an error, reads give zeros and writes do nothing.
  const PixelFormat format = bpmem.pe_control.GetPixelFormat();
  if (format <= PixelFormat::Z24) [[likely]]
    return true;
  LOG_ERROR(Video, "Unsupported pixel format: {}", format);
  return false;
}

u32 EncodeRGB8(const Color& color)
{
  return color[RED] << 16 | color[GREEN] << 8 | color[BLUE];
}

u32 EncodeRGBA6(const Color& color)
{
  return color[RED] >> 2 << 18 | color[GREEN] >> 2 << 12 | color[BLUE] >> 2 << 6 |
         color[ALPHA] >> 2;
}
}  // namespace

u32 ReadStoredPixel(u32 x, u32 y, bool depth)
{
  // Checked here and not in Load, since the texture encoder reads whole blocks that may reach past
  // the last row.
  const u32 index = GetIndex(x, y, depth);
  return index < s_pixels.size() ? Load(index) : 0;
}

// RGB565_Z16 is stored with eight bits a channel, like the others that have no alpha.
Color DecodeColor(u32 stored, PixelFormat format)
{
  if (format != PixelFormat::RGBA6_Z24)
    return UnpackColor(stored << 8 | 0xFF);

  // Repeats the top bits at the bottom so that the full range is reached: 0x3F becomes 0xFF, 0x20
  // becomes 0x82 and 0 stays 0.
  const auto widen = [stored](u32 first_bit) {
    const u32 channel = Register32{stored}.BitsAt(first_bit, 6);
    return u8(channel << 2 | channel >> 4);
  };
  return {widen(18), widen(12), widen(6), widen(0)};
}

Color ReadColor(u32 x, u32 y)
{
  if (!CheckPixelFormat())
    return {};
  return DecodeColor(Load(GetIndex(x, y, false)), bpmem.pe_control.GetPixelFormat());
}

u32 ReadDepth(u32 x, u32 y)
{
  return CheckPixelFormat() ? Load(GetIndex(x, y, true)) : 0;
}

void WriteColor(u32 x, u32 y, const Color& color)
{
  const BlendMode mode = bpmem.blend_mode;
  if ((!mode.UpdatesColor() && !mode.UpdatesAlpha()) || !CheckPixelFormat())
    return;

  const bool has_alpha = bpmem.pe_control.HasAlpha();
  const u32 alpha_bits = has_alpha ? RGBA6_ALPHA_MASK : 0;
  // Bits outside the mask keep their stored value. With alpha in the format, a colour-only update
  // has the mask 0xFFFFC0 and an alpha-only update 0x00003F; without it, an alpha-only update has
  // an empty mask and changes nothing.
  const u32 mask =
      (mode.UpdatesColor() ? PIXEL_MASK & ~alpha_bits : 0) | (mode.UpdatesAlpha() ? alpha_bits : 0);
  const u32 index = GetIndex(x, y, false);
  Store(index,
        (Load(index) & ~mask) | ((has_alpha ? EncodeRGBA6(color) : EncodeRGB8(color)) & mask));
}

void WriteDepth(u32 x, u32 y, u32 depth)
{
  if (bpmem.z_mode.UpdateEnabled() && CheckPixelFormat())
    Store(GetIndex(x, y, true), depth);
}

bool DepthTest(u32 x, u32 y, u32 z)
{
  // The new depth is the left operand, so "less" passes what is below the stored value. A pixel
  // can pass without being stored, as WriteDepth still checks whether updates are enabled.
  const bool passes = Compare(bpmem.z_mode.Function(), z, ReadDepth(x, y));
  if (passes)
    WriteDepth(x, y, z);
  return passes;
}

void ClearRect()
{
  const Color color = {bpmem.clear_alpha_red.Red(), bpmem.clear_green_blue.Green(),
                       bpmem.clear_green_blue.Blue(), bpmem.clear_alpha_red.Alpha()};
  // Clamped because WriteColor and WriteDepth do not check positions. An origin beyond the edge
  // leaves the loops empty. The update masks apply to a clear as they do to drawing.
  const u32 right = std::min(bpmem.copy_origin.X() + bpmem.copy_size.Width(), EFB_WIDTH);
  const u32 bottom = std::min(bpmem.copy_origin.Y() + bpmem.copy_size.Height(), EFB_HEIGHT);
  for (u32 y = bpmem.copy_origin.Y(); y < bottom; ++y)
  {
    for (u32 x = bpmem.copy_origin.X(); x < right; ++x)
    {
      WriteColor(x, y, color);
      WriteDepth(x, y, bpmem.clear_depth);
    }
  }
}

// Only this thread writes, so the increment need not be one atomic step.
void CountQuad(PerfQueryType type)
{
  Counter& counter = s_counters[u32(type)];
  if (++counter.pixels < PIXELS_PER_QUAD)
    return;
  counter.pixels = 0;
  counter.quads.store(GetPerfCounter(type) + 1, std::memory_order_relaxed);
}

u32 GetPerfCounter(PerfQueryType type)
{
  return s_counters[u32(type)].quads.load(std::memory_order_relaxed);
}

void ResetPerfCounters()
{
  // Up to two pixels already gathered towards the next quad are kept.
  for (Counter& counter : s_counters)
    counter.quads.store(0, std::memory_order_relaxed);
}
}  // namespace SW::SWEfb
