/*
 * Translates the guest's registers in bpmem and xfmem into calls on the host's graphics device,
 * framebuffer manager and vertex manager. Small helpers convert depth ranges, clear values and
 * colour layouts, and the public functions combine their results with the registers as they stand
 * at the call. A register therefore has to be stored before the function that depends on it runs.
 * The pixel format is also compared with the previous one, which the framebuffer manager keeps.
 */
#include "VideoCommon/Registers/BPFunctions.h"

#include <algorithm>
#include <cmath>

#include "Common/Logging/Log.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace BPFunctions
{
namespace
{
constexpr float DEPTH_STEPS = MAX_EFB_DEPTH + 1.0f;
// One step short of 1, as the depth values run from 0 to MAX_EFB_DEPTH and are divided by one more
// than that.
constexpr float FARTHEST_DEPTH = MAX_EFB_DEPTH / DEPTH_STEPS;

// A viewport along one axis.
struct Extent
{
  Extent Rounded() const { return {std::round(start), std::round(size)}; }
  // Describes the same span with a positive size: {10, -4} becomes {6, 4}.
  Extent Upright() const { return size < 0 ? Extent{start + size, -size} : *this; }

  float start;
  float size;
};

struct DepthRange
{
  float min;
  float max;
};

// If a shader stage is in charge of the depth range, the viewport spans the full range and farZ
// does not enter into it. Of zRange, only the sign can then matter, and only for the vertex shader
// stage.
DepthRange GetGuestDepthRange(const Viewport& viewport)
{
  using Stage = VertexShaderManager::DepthRangeStage;
  const Stage stage = VertexShaderManager::GetDepthRangeStage();
  if (stage == Stage::VertexShader)
  {
    const bool reversed = viewport.zRange < 0 && g_backend_info.bSupportsReversedDepthRange;
    return reversed ? DepthRange{FARTHEST_DEPTH, 0} : DepthRange{0, FARTHEST_DEPTH};
  }
  if (stage == Stage::PixelShader)
    return {0, FARTHEST_DEPTH};

  // The near end is farZ less zRange, so a negative zRange puts min above max.
  const DepthRange range = {(viewport.farZ - viewport.zRange) / DEPTH_STEPS,
                            viewport.farZ / DEPTH_STEPS};
  if (g_backend_info.bSupportsDepthClamp)
    return range;
  return {std::clamp(range.min, 0.0f, FARTHEST_DEPTH), std::clamp(range.max, 0.0f, FARTHEST_DEPTH)};
}

// The guest's clip space has its far plane at 0 and its near plane at -1, and the vertex shaders
// negate that. A host that cannot reverse its depth range stores 1 - depth instead.
DepthRange GetHostDepthRange(const Viewport& viewport)
{
  const auto [min, max] = GetGuestDepthRange(viewport);
  // A guest range of {0, 0.75} becomes {0.75, 0} on a host that can reverse, and {0.25, 1} on one
  // that cannot.
  if (g_backend_info.bSupportsReversedDepthRange)
    return {max, min};
  return {1.0f - max, 1.0f - min};
}

// Keeps the top bits of each byte of a colour, and repeats them in the bits below.
u32 Quantize(u32 bytes, u32 bits)
{
  // With 6 bits the mask is 0x03 in each byte, and 0xB7 becomes 0xB4 | 0x02 = 0xB6. The shift also
  // drags in bits of the byte above, which the mask removes. One repetition fills the gap only for
  // widths of four bits or more.
  const u32 low_bits = (0xFFu >> bits) * 0x0101'0101;
  return (bytes & ~low_bits) | (bytes >> bits & low_bits);
}

u32 GetClearColor(PixelFormat format)
{
  const u32 argb = bpmem.clear_alpha_red.hex << 16 | bpmem.clear_green_blue.hex;
  if (format == PixelFormat::RGBA6_Z24)
    return Quantize(argb, 6);
  // Red and blue keep five bits and green six, hence two passes with separate masks. Alpha is
  // forced to opaque.
  if (format == PixelFormat::RGB565_Z16)
    return 0xFF00'0000 | (Quantize(argb, 5) & 0x00FF'00FF) | (Quantize(argb, 6) & 0x0000'FF00);
  return argb;
}

u32 GetClearDepth(PixelFormat format)
{
  const u32 depth = bpmem.clear_depth;
  // A 16-bit format keeps the upper two of the three bytes and repeats the top one below them:
  // 0x123456 becomes 0x123412.
  return format == PixelFormat::RGB565_Z16 ? (depth & 0xFF'FF00) | depth >> 16 : depth;
}

// Z24 holds its bits as RGB8 does.
PixelFormat GetColorLayout(PixelFormat format)
{
  return format == PixelFormat::Z24 ? PixelFormat::RGB8_Z24 : format;
}

struct FormatChange
{
  PixelFormat from;
  PixelFormat to;
  EFBConversionType conversion;
};

// Every ordered pair of the three distinct layouts. Z24 needs no rows, because GetColorLayout()
// has replaced it before the search.
constexpr FormatChange FORMAT_CHANGES[] = {
    {PixelFormat::RGB8_Z24, PixelFormat::RGBA6_Z24, EFBConversionType::RGB8ToRGBA6},
    {PixelFormat::RGB8_Z24, PixelFormat::RGB565_Z16, EFBConversionType::RGB8ToRGB565},
    {PixelFormat::RGBA6_Z24, PixelFormat::RGB8_Z24, EFBConversionType::RGBA6ToRGB8},
    {PixelFormat::RGBA6_Z24, PixelFormat::RGB565_Z16, EFBConversionType::RGBA6ToRGB565},
    {PixelFormat::RGB565_Z16, PixelFormat::RGB8_Z24, EFBConversionType::RGB565ToRGB8},
    {PixelFormat::RGB565_Z16, PixelFormat::RGBA6_Z24, EFBConversionType::RGB565ToRGBA6},
};
}  // namespace

void SetGenerationMode()
{
  g_vertex_manager->SetRasterizationStateChanged();
}

void SetDepthMode()
{
  g_vertex_manager->SetDepthStateChanged();
}

void SetBlendMode()
{
  g_vertex_manager->SetBlendingStateChanged();
}

void SetScissorAndViewport()
{
  const ScissorRect best = ComputeScissorRects().Best();
  const AbstractFramebuffer* framebuffer = g_gfx->GetCurrentFramebuffer();
  const Common::Rect scissor = g_gfx->ConvertFramebufferRectangle(
      g_framebuffer_manager->ConvertEFBRectangle(best.rect), framebuffer);
  g_gfx->SetScissorRect(scissor);

  const Viewport& viewport = xfmem.viewport;
  // The viewport registers give a centre and half sizes. With xOrig 662, an offset of 342 and wd
  // 320, x starts at 0 and is 640 wide. The offset must be that of the rectangle used for the
  // scissor, or the two would drift apart. A positive ht gives a negative height, which Upright()
  // turns round below.
  Extent x = {viewport.xOrig - float(best.x_offset) - viewport.wd, 2.0f * viewport.wd};
  Extent y = {viewport.yOrig - float(best.y_offset) + viewport.ht, -2.0f * viewport.ht};
  // Rounding comes before scaling, so it snaps to whole pixels of the guest's framebuffer, not of
  // the enlarged one.
  if (VertexShaderManager::UseVertexRounding())
  {
    x = x.Rounded();
    y = y.Rounded();
  }
  const FramebufferManager& efb = *g_framebuffer_manager;
  x = Extent{efb.EFBToScaledXf(x.start), efb.EFBToScaledXf(x.size)}.Upright();
  y = Extent{efb.EFBToScaledYf(y.start), efb.EFBToScaledYf(y.size)}.Upright();
  // Needs the upright extent: in a framebuffer 1000 high, a start of 100 and a size of 300 give
  // 600.
  if (g_backend_info.bUsesLowerLeftOrigin)
    y.start = float(framebuffer->GetHeight()) - y.start - y.size;

  const DepthRange depth = GetHostDepthRange(viewport);
  g_gfx->SetViewport(x.start, y.start, x.size, y.size, depth.min, depth.max);
  g_gfx->StoreEFBScissorAndViewport(scissor, x.start, y.start, x.size, y.size, depth.min,
                                    depth.max);
}

bool ClearScreen(const Common::Rect& rect)
{
  const PixelFormat format = bpmem.pe_control.GetPixelFormat();
  const bool color = bpmem.blend_mode.UpdatesColor();
  // The update bit has no effect on alpha in a format that stores none, so it alone does not cause
  // a clear.
  const bool alpha = bpmem.blend_mode.UpdatesAlpha() && !LacksAlpha(format);
  const bool depth = bpmem.z_mode.UpdateEnabled();
  if (!color && !alpha && !depth)
    return false;

  g_framebuffer_manager->ClearEFB(rect, color, alpha, depth, GetClearColor(format),
                                  GetClearDepth(format), format);
  return true;
}

void OnPixelFormatChange()
{
  if (!g_active_video_config.EFBEmulateFormatChanges)
    return;

  const PixelFormat old_format = g_framebuffer_manager->GetPrevPixelFormat();
  const PixelFormat new_format = bpmem.pe_control.GetPixelFormat();
  // Must follow the read of the old format, and precede the returns below so that a change without
  // conversion is remembered too.
  g_framebuffer_manager->StorePixelFormat(new_format);

  const PixelFormat from = GetColorLayout(old_format);
  const PixelFormat to = GetColorLayout(new_format);
  // Layouts are compared, not formats, so a switch between RGB8_Z24 and Z24 leaves the bits alone.
  // None as the old format means there is nothing to convert from.
  if (from == to || from == PixelFormat::None)
    return;

  const FormatChange* const change =
      std::ranges::find_if(FORMAT_CHANGES, [=](const FormatChange& known) {
        return known.from == from && known.to == to;
      });
  if (change != std::end(FORMAT_CHANGES))
    g_efb_interface->ReinterpretPixelData(change->conversion);
  else
    LOG_ERROR(Video, "Unhandled EFB format change: {} to {}", old_format, new_format);
}
}  // namespace BPFunctions
