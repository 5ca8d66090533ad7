// The shared video objects through which the rest of the machine reaches the software renderer's
// embedded framebuffer.

#pragma once

#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Framebuffer/TextureEncoder.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Textures/TextureCacheBase.h"

namespace SW
{
class SWPerfQuery final : public PerfQueryBase
{
public:
  void ResetQuery() override { SWEfb::ResetPerfCounters(); }
  u32 GetQueryResult(PerfQueryType type) override { return SWEfb::GetPerfCounter(type); }
  bool IsFlushed() const override { return true; }
};

// The framebuffer holds the guest's own bits, so a new pixel format needs no conversion.
class SWEfbInterface final : public EFBInterface
{
public:
  bool ReinterpretPixelData(EFBConversionType) override { return false; }
  void PokeColor(u16, u16, u32) override {}
  void PokeDepth(u16, u16, u32) override {}

private:
  // The video thread draws into the arrays and owns the pixel format, so it reads them too.
  u32 PeekColorInternal(u16 x, u16 y) override
  {
    return GpuThreadRequests::GetInstance().RunBlocking([x, y] {
      const Color color = SWEfb::ReadColor(x, y);
      return u32(color[ALPHA] << 24 | color[RED] << 16 | color[GREEN] << 8 | color[BLUE]);
    });
  }

  u32 PeekDepthInternal(u16 x, u16 y) override
  {
    return GpuThreadRequests::GetInstance().RunBlocking([x, y] { return SWEfb::ReadDepth(x, y); });
  }
};

// Every copy goes to guest memory, which is where the texture sampler reads.
class SWTextureCache final : public TextureCacheBase
{
private:
  bool CopyEFB(AbstractStagingTexture& dst, const EFBCopyToRAMUid& params,
               const EFBCopyRequest& request, const GuestRows& rows) override
  {
    const u32 stride = dst.GetMappedStride();
    return TextureEncoder::Encode({dst.GetMappedPointer(), rows.rows * stride}, stride, params,
                                  request);
  }

  bool CopyEFBToCacheEntry(TCacheEntry&, const EFBCopyRequest&) override { return false; }
};
}  // namespace SW
