// EFB access for the back ends that draw on the host GPU. It passes each access to the framebuffer
// manager on the GPU thread, and converts between the guest's pixel formats and the host's.

#pragma once

#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Registers/RenderEnums.h"

class HardwareEFBInterface final : public EFBInterface
{
public:
  bool ReinterpretPixelData(EFBConversionType conversion) override;
  void PokeColor(u16 x, u16 y, u32 color) override;
  void PokeDepth(u16 x, u16 y, u32 depth) override;

private:
  u32 PeekColorInternal(u16 x, u16 y) override;
  u32 PeekDepthInternal(u16 x, u16 y) override;
};

// The 16 bits that the RGB565_Z16 format keeps of a 24-bit depth.
u32 CompressZ16(u32 depth, DepthFormat format);
