/*
 * Blends a pixel towards the fog colour by an amount worked out from its depth. The depth becomes
 * a distance, which may be stretched towards the sides of the picture. It is then offset, limited
 * to 0 to 1 and shaped by the chosen curve before it serves as the blending weight.
 */
#include "VideoBackends/Software/Pixels/Fog.h"

#include <algorithm>
#include <cmath>

#include "VideoBackends/Software/Arithmetic.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace SW
{
namespace
{
float GetDistance(const FogRegisters& fog, u32 z)
{
  constexpr float FARTHEST = MAX_EFB_DEPTH;
  // Depth is linear in an orthographic view, so it is just scaled. In perspective it enters
  // through the divisor, and the fog grows faster as the shifted z nears the magnitude.
  if (fog.c.Projection() == FogProjection::Orthographic)
    return GetFogA(fog) * (float(z) / FARTHEST);
  return GetFogA(fog) * FARTHEST / float(s32(fog.b_magnitude) - s32(z >> fog.b_shift.Shift()));
}

// Towards the sides of the picture the same depth lies farther from the eye. The table runs from
// the edge to the centre.
float GetRangeAdjustment(const FogRegisters& fog, s32 x)
{
  constexpr s32 LAST = FogRegisters::NUM_RANGE_FACTORS - 1;
  // Limiting the index lets the interpolation ask for the entry after the last one, as it does at
  // the centre.
  const auto factor = [&](s32 index) { return float(fog.RangeFactor(std::min(index, LAST))) / 64; };

  const float offset =
      float(x - fog.range_base.Center() + FogRangeBase::SCREEN_ORIGIN) / xfmem.viewport.wd;
  const float place = std::clamp(LAST - std::abs(offset) * LAST, 0.0f, float(LAST));
  const s32 lower = ToInteger(place);
  const float weight = float(lower + 1) - place;
  const float k = factor(lower) * weight + factor(lower + 1) * (1.0f - weight);
  // At the centre the offset is 0 and a positive k gives 1, so the distance is unchanged. With k =
  // 1 and an offset of 1 it grows by about 1.41.
  return std::sqrt(k * k + offset * offset) / k;
}

float ApplyCurve(FogType type, float fog)
{
  const float rest = 1.0f - fog;
  switch (type)
  {
  // Exp runs from 0 to 1 - 2^-8, about 0.996, so it does not quite reach full fog. The backwards
  // curves reach 1 but start at 2^-8 instead of 0.
  case FogType::Exp:
    return 1.0f - std::exp2(-8.0f * fog);
  case FogType::ExpSquared:
    return 1.0f - std::exp2(-8.0f * fog * fog);
  case FogType::BackwardsExp:
    return std::exp2(-8.0f * rest);
  case FogType::BackwardsExpSquared:
    return std::exp2(-8.0f * rest * rest);
  default:
    return fog;
  }
}
}  // namespace

Color ApplyFog(const FogRegisters& fog, Color color, s32 x, u32 z)
{
  float distance = GetDistance(fog, z);
  if (fog.range_base.Enabled())
    distance *= GetRangeAdjustment(fog, x);

  const float density = ApplyCurve(fog.c.Type(), std::clamp(distance - GetFogC(fog), 0.0f, 1.0f));
  // The weight runs from 0 to 256, not 255, so that full fog gives the fog colour exactly. At 128,
  // a colour of 100 and a fog of 200 give 150. Alpha is left alone.
  const s32 weight = ToInteger(density * 256);
  const Color fog_color = {fog.color.Red(), fog.color.Green(), fog.color.Blue()};
  for (const Component c : RGB)
    color[c] = u8((fog_color[c] * weight + color[c] * (256 - weight)) >> 8);
  return color;
}
}  // namespace SW
