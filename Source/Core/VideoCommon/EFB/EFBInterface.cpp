/*
 * Checks the guest's pixel reads against the EFB's bounds before passing them to the derived
 * class, and fits a colour's alpha to the pixel engine's read mode.
 */
#include "VideoCommon/EFB/EFBInterface.h"

#include "Common/Alert.h"
#include "Core/System.h"
#include "VideoCommon/Commands/PixelEngine.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/VideoConfig.h"

std::unique_ptr<EFBInterface> g_efb_interface;

bool EFBInterface::CanAccess(u16 x, u16 y)
{
  return g_video_config.EFBAccessEnable && x < EFB_WIDTH && y < EFB_HEIGHT;
}

u32 EFBInterface::PeekColor(u16 x, u16 y)
{
  using PixelEngine::AlphaReadMode;
  constexpr u32 ALPHA_MASK = 0xFF00'0000;
  if (!CanAccess(x, y))
    return 0;

  const u32 color = PeekColorInternal(x, y);
  const AlphaReadMode mode = Core::System::GetInstance().GetPixelEngine().GetAlphaReadMode();
  if (mode == AlphaReadMode::Stored)
    return color;
  // Stored 0x12345678 reads as 0xFF345678 here, and as 0x00345678 in the zero mode.
  if (mode == AlphaReadMode::Opaque)
    return color | ALPHA_MASK;
  // An unknown mode only warns, then reads as zero alpha.
  if (mode != AlphaReadMode::Zero)
    ALERT_WARNING("Invalid PE alpha read mode: {}", u32(mode));
  return color & ~ALPHA_MASK;
}

u32 EFBInterface::PeekDepth(u16 x, u16 y)
{
  return CanAccess(x, y) ? PeekDepthInternal(x, y) : 0;
}
