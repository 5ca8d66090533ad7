// The embedded framebuffer (EFB) as bytes in the guest's own layouts, with the pixel engine's
// counters. Every access takes the pixel format and the update masks from the registers.

#pragma once

#include "VideoBackends/Software/Color.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Registers/RenderEnums.h"

namespace SW::SWEfb
{
// The 24 bits of a pixel. Positions run on from row to row and from the colours into the depths,
// beyond which there are zeros.
u32 ReadStoredPixel(u32 x, u32 y, bool depth);
// For the formats up to Z24.
Color DecodeColor(u32 stored, PixelFormat format);

// From here on the position lies inside the EFB.
Color ReadColor(u32 x, u32 y);
u32 ReadDepth(u32 x, u32 y);
void WriteColor(u32 x, u32 y, const Color& color);
void WriteDepth(u32 x, u32 y, u32 depth);

// Also stores the depth of a pixel that passes.
bool DepthTest(u32 x, u32 y, u32 z);
void BlendAndWrite(u32 x, u32 y, const Color& color);

// Clears the source rectangle of the copy unit.
void ClearRect();

void CountQuad(PerfQueryType counter);
// Can be called on any thread.
u32 GetPerfCounter(PerfQueryType counter);
void ResetPerfCounters();
}  // namespace SW::SWEfb
