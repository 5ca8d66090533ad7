#include "VideoCommon/EFB/HardwareEFBInterface.h"

#include <algorithm>
#include <bit>

#include "Common/Math/MathUtil.h"
#include "Common/Register.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/Decoding/TexelRules.h"

namespace
{
constexpr u32 DEPTH_BITS = 24;
constexpr float DEPTH_STEPS = 1 << DEPTH_BITS;

// Between the guest's ARGB and the host's texels, either way.
u32 SwapRedAndBlue(u32 color)
{
  return std::rotr(std::byteswap(color), 8);
}

// What is left of a host texel in an EFB of that format.
u32 ReduceToFormat(u32 texel, PixelFormat format)
{
  using namespace Texel;
  if (format == PixelFormat::RGBA6_Z24)
  {
    return Pack(Channel<2, 6>(texel), Channel<10, 6>(texel), Channel<18, 6>(texel),
                Channel<26, 6>(texel));
  }
  if (format == PixelFormat::RGB565_Z16)
    return Pack(Channel<3, 5>(texel), Channel<10, 6>(texel), Channel<19, 5>(texel), 0xFF);
  return texel | Pack(0, 0, 0, 0xFF);
}

// Between the guest's direction of depth and the host's, either way.
float ConvertDepth(float depth)
{
  return g_backend_info.bSupportsReversedDepthRange ? depth : 1.0f - depth;
}

u32 ReduceToFormat(float host_depth, PixelEngineControl control)
{
  const u32 depth =
      std::min(Common::SaturatingCast<u32>(ConvertDepth(host_depth) * DEPTH_STEPS), MAX_EFB_DEPTH);
  if (control.GetPixelFormat() == PixelFormat::RGB565_Z16)
    return CompressZ16(depth, control.GetDepthFormat());
  return depth;
}
}  // namespace

// The exponent counts the leading ones, which gives far depths the finer steps.
u32 CompressZ16(u32 depth, DepthFormat format)
{
  if (format == DepthFormat::Linear || format > DepthFormat::Exponent4Bits)
    return depth >> (DEPTH_BITS - 16);

  constexpr u32 LARGEST_EXPONENTS[] = {3, 7, 12};
  const u32 largest = LARGEST_EXPONENTS[u32(format) - 1];
  const u32 mantissa_bits = 16 - (u32(format) + 1);

  const u32 exponent = std::min(u32(std::countl_one(depth << (32 - DEPTH_BITS))), largest);
  // Below the largest exponent, the zero that ends the ones is not stored either.
  const u32 bits_left = DEPTH_BITS - exponent - (exponent < largest ? 1 : 0);
  return exponent << mantissa_bits |
         Register32{depth}.BitsAt(bits_left - mantissa_bits, mantissa_bits);
}

bool HardwareEFBInterface::ReinterpretPixelData(EFBConversionType conversion)
{
  return g_framebuffer_manager->ReinterpretPixelData(conversion);
}

void HardwareEFBInterface::PokeColor(u16 x, u16 y, u32 color)
{
  if (!CanAccess(x, y))
    return;
  GpuThreadRequests::GetInstance().PushRequest([x, y, color] {
    ++g_video_stats.frame_counters.num_efb_pokes;
    g_framebuffer_manager->PokeEFBColor(x, y, SwapRedAndBlue(color));
  });
}

void HardwareEFBInterface::PokeDepth(u16 x, u16 y, u32 depth)
{
  if (!CanAccess(x, y))
    return;
  GpuThreadRequests::GetInstance().PushRequest([x, y, depth] {
    ++g_video_stats.frame_counters.num_efb_pokes;
    g_framebuffer_manager->PokeEFBDepth(x, y,
                                        ConvertDepth(float(depth & MAX_EFB_DEPTH) / DEPTH_STEPS));
  });
}

// The conversions run on the GPU thread too, because the registers are its own.
u32 HardwareEFBInterface::PeekColorInternal(u16 x, u16 y)
{
  return GpuThreadRequests::GetInstance().RunBlocking([x, y] {
    ++g_video_stats.frame_counters.num_efb_peeks;
    const u32 texel = g_framebuffer_manager->PeekEFBColor(x, y);
    return SwapRedAndBlue(ReduceToFormat(texel, bpmem.pe_control.GetPixelFormat()));
  });
}

u32 HardwareEFBInterface::PeekDepthInternal(u16 x, u16 y)
{
  return GpuThreadRequests::GetInstance().RunBlocking([x, y] {
    ++g_video_stats.frame_counters.num_efb_peeks;
    return ReduceToFormat(g_framebuffer_manager->PeekEFBDepth(x, y), bpmem.pe_control);
  });
}
