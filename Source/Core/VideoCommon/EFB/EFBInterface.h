// How the guest CPU reads and writes single pixels of the embedded framebuffer (EFB), and how the
// EFB follows a change of its pixel format. Colours are ARGB and depths have 24 bits.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

enum class EFBConversionType : u32
{
  RGB8ToRGB565,
  RGB8ToRGBA6,
  RGBA6ToRGB8,
  RGBA6ToRGB565,
  RGB565ToRGB8,
  RGB565ToRGBA6,
};
NAME_ENUM(EFBConversionType::RGB565ToRGBA6, "RGB8 to RGB565", "RGB8 to RGBA6", "RGBA6 to RGB8",
          "RGB6 to RGB565", "RGB565 to RGB8", "RGB565 to RGBA6");

class EFBInterface
{
public:
  virtual ~EFBInterface() = default;

  // Keeps the EFB's bits and reads them in another format. False if nothing was converted.
  virtual bool ReinterpretPixelData(EFBConversionType conversion) = 0;

  // These four are called on the CPU thread. A peek gives 0 while EFB access is off.
  virtual void PokeColor(u16 x, u16 y, u32 color) = 0;
  virtual void PokeDepth(u16 x, u16 y, u32 depth) = 0;
  u32 PeekColor(u16 x, u16 y);
  u32 PeekDepth(u16 x, u16 y);

protected:
  // Whether EFB access is on and the pixel exists.
  static bool CanAccess(u16 x, u16 y);

  virtual u32 PeekColorInternal(u16 x, u16 y) = 0;
  virtual u32 PeekDepthInternal(u16 x, u16 y) = 0;
};

extern std::unique_ptr<EFBInterface> g_efb_interface;
