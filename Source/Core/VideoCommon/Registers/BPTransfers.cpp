/*
 * Copies a rectangle of the embedded framebuffer out through the texture cache, and moves guest
 * memory into texMem. CopyFromEFB crops the source, sends it down the texture path or the XFB
 * path, and clears last. Both paths start from the same request, and the XFB path overrides some
 * of its fields, raises the after-frame event and may pass the image on for display. The loads
 * keep their writes inside TMEM_SIZE, each by a different means.
 */
#include "VideoCommon/Registers/BPTransfers.h"

#include <algorithm>
#include <optional>

#include "Common/Logging/Log.h"
#include "Common/Math/MathUtil.h"
#include "Common/Rect.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/VideoInterface.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Registers/BPFunctions.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureMemory.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace BPTransfers
{
namespace
{
constexpr u32 LINE_SIZE = LineCount::LINE_SIZE;
constexpr float UNIT_Y_SCALE = 256.0f;
// A GameCube ignores the bits above.
constexpr u32 GAMECUBE_PALETTE_ADDRESS_MASK = 0x01FF'FFFF;

// A copy is cropped, not stretched. There is no source if it begins outside the framebuffer.
std::optional<Common::Rect> GetCopySource()
{
  const Common::Rect source =
      Common::Rect::FromSize(bpmem.copy_size.Width(), bpmem.copy_size.Height())
          .Moved(bpmem.copy_origin.X(), bpmem.copy_origin.Y());
  // A source 100 wide that starts 40 columns before the right edge keeps those 40 columns.
  const Common::Rect cropped = source.ClampedTo(Common::Rect::FromSize(EFB_WIDTH, EFB_HEIGHT));
  if (cropped != source)
  {
    LOG_WARNING(Video, "Oversized EFB copy: {}x{} (offset {},{} stride {})", source.GetWidth(),
                source.GetHeight(), source.left, source.top, bpmem.copy_stride.Bytes());
  }
  return cropped.IsEmpty() ? std::nullopt : std::optional(cropped);
}

// The register counts in 256ths: 128 gives 0.5, or 2.0 when inverted. Only an inverted zero has no
// result, as it would divide by zero; a plain zero is a valid scale of 0.0.
std::optional<float> GetVerticalScale()
{
  if (!bpmem.copy_trigger.InvertsScale())
    return float(bpmem.copy_y_scale) / UNIT_Y_SCALE;
  if (bpmem.copy_y_scale == 0)
    return std::nullopt;
  return UNIT_Y_SCALE / float(bpmem.copy_y_scale);
}

// As a copy to a texture.
EFBCopyRequest DescribeCopy(const Common::Rect& source)
{
  const CopyTrigger trigger = bpmem.copy_trigger;
  // Width and height come from the cropped source. Intensity needs both the format and the
  // conversion bit, and the vertical scale register plays no part here.
  return {
      .address = bpmem.copy_destination.Bytes(),
      .format = trigger.Format(),
      .width = u32(source.GetWidth()),
      .height = u32(source.GetHeight()),
      .stride = bpmem.copy_stride.Bytes(),
      .is_depth_copy = bpmem.pe_control.GetPixelFormat() == PixelFormat::Z24,
      .source = source,
      .is_intensity = trigger.IsIntensityFormat() && trigger.ConvertsAutomatically(),
      .scale_by_half = trigger.HalvesSize(),
      .y_scale = 1.0f,
      .gamma = trigger.Gamma(),
      .clamp_top = trigger.ClampsTop(),
      .clamp_bottom = trigger.ClampsBottom(),
      .filter_coefficients = bpmem.copy_filter.GetCoefficients(),
  };
}

// Immediate mode takes precedence over FIFO playback, and with neither nothing happens here. The
// swap gets its width from the stride, the simulated field the width that was copied.
void ShowCopiedXFB(Core::System& system, u32 width, u32 lines)
{
  const u32 address = bpmem.copy_destination.Bytes();
  const u32 stride = bpmem.copy_stride.Bytes();
  if (g_active_video_config.ImmediateXFBEnable)
    g_presenter->ImmediateSwap(address, stride / XFB_BYTES_PER_PIXEL, stride, lines);
  else if (system.GetFifoPlayer().IsPlaying())
    system.GetVideoInterface().SimulateFieldSetup(address, width, stride, lines);
}

// This is as near to the end of a frame as the command stream has.
void CopyToXFB(Core::System& system, const Common::Rect& source)
{
  g_bounding_box->Disable(system.GetPixelShaderManager());

  const std::optional<float> y_scale = GetVerticalScale();
  // The scale applies to the steps between lines, so 480 lines at 2.0 become 479 * 2 + 1 = 959.
  // Without a scale the result is 1 and goes unused.
  const u32 lines =
      Common::SaturatingCast<u32>(float(bpmem.copy_size.Height() - 1) * y_scale.value_or(0) + 1);

  if (y_scale)
  {
    EFBCopyRequest request = DescribeCopy(source);
    // Gamma, clamping and the filter stay as the registers set them; the intensity and halving
    // bits have no effect on an XFB copy.
    request.format = EFBCopyFormat::XFB;
    request.height = lines;
    request.is_intensity = false;
    request.scale_by_half = false;
    request.y_scale = *y_scale;
    g_texture_cache->CopyRenderTargetToTexture(request);
  }

  // Fires even when the missing scale prevented the copy, but after the copy and before the
  // display if there was one.
  system.GetVideoEvents().after_frame.Trigger(system);
  if (y_scale)
    ShowCopiedXFB(system, source.GetWidth(), lines);
}

void PreloadOneBank(const Memory::MemoryManager& memory, const TmemLoadRegisters& load)
{
  const u32 destination = load.preload_even_destination.Bytes();
  // This test must come before the subtraction below, which is unsigned and would wrap to a huge
  // size.
  if (destination >= TMEM_SIZE)
    return;
  const u32 size = std::min(load.preload.Lines() * LINE_SIZE, TMEM_SIZE - destination);
  memory.CopyFromEmu(&texMem[destination], load.preload_source.Bytes(), size);
}

void PreloadBothBanks(const Memory::MemoryManager& memory, const TmemLoadRegisters& load)
{
  u32 source = load.preload_source.Bytes();
  u32 even = load.preload_even_destination.Bytes();
  u32 odd = load.preload_odd_destination.Bytes();
  // Each pass takes two lines from the source, so a count of 4 reads 8 lines. The load ends as
  // soon as the higher of the two destinations reaches the end of texMem.
  for (u32 line = 0; line < load.preload.Lines() && std::max(even, odd) < TMEM_SIZE; ++line)
  {
    const u8* const tile = memory.GetPointerForRange(source, 2 * LINE_SIZE);
    // Lines already written stay in place.
    if (!tile)
      return;
    std::copy_n(tile, LINE_SIZE, &texMem[even]);
    std::copy_n(tile + LINE_SIZE, LINE_SIZE, &texMem[odd]);
    source += 2 * LINE_SIZE;
    even += LINE_SIZE;
    odd += LINE_SIZE;
  }
}
}  // namespace

void CopyFromEFB(Core::System& system)
{
  const CopyTrigger trigger = bpmem.copy_trigger;
  const std::optional<Common::Rect> source = GetCopySource();
  if (!source)
  {
    // Nothing is copied or cleared, yet an XFB copy still turns the bounding box off.
    if (trigger.CopiesToXFB())
      g_bounding_box->Disable(system.GetPixelShaderManager());
    return;
  }

  // A stride of zero skips only the copy; the clear below still takes place.
  if (bpmem.copy_stride.Bytes() != 0)
  {
    if (trigger.CopiesToXFB())
      CopyToXFB(system, *source);
    else
      g_texture_cache->CopyRenderTargetToTexture(DescribeCopy(*source));
  }

  // The clear has to follow the copy, which reads the pixels that it overwrites.
  if (trigger.Clears())
  {
    BPFunctions::ClearScreen(*source);
    BPFunctions::SetScissorAndViewport();
  }
}

void PreloadTexture(Core::System& system)
{
  if (bpmem.tmem.preload.SplitsAcrossBanks())
    PreloadBothBanks(system.GetMemory(), bpmem.tmem);
  else
    PreloadOneBank(system.GetMemory(), bpmem.tmem);
}

void LoadPalette(Core::System& system)
{
  // With all value bits set, offset and length are both at their greatest: 1023 * 512 = 523776
  // bytes, plus 2047 lines. Since even that fits, the copy below needs no check at run time.
  constexpr PaletteLoadTrigger largest = {BPMemory::VALUE_MASK};
  static_assert(largest.TmemOffset() + largest.Bytes() <= TMEM_SIZE);

  u32 source = bpmem.tmem.palette_source.Bytes();
  // 0x02000020 becomes 0x00000020. Only the local copy is masked, so the register keeps what was
  // written.
  if (!system.IsWii())
    source &= GAMECUBE_PALETTE_ADDRESS_MASK;
  const PaletteLoadTrigger load = bpmem.tmem.palette_load;
  system.GetMemory().CopyFromEmu(&texMem[load.TmemOffset()], source, load.Bytes());
}
}  // namespace BPTransfers
