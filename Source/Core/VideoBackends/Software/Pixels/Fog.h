// The fog unit, which works a pixel's distance out of its depth.

#pragma once

#include "VideoBackends/Software/Color.h"
#include "VideoCommon/Registers/BPFog.h"

namespace SW
{
Color ApplyFog(const FogRegisters& fog, Color color, s32 x, u32 z);
}  // namespace SW
