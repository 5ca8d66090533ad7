/*
 * Writes fog as a chain of steps: `zCoord` becomes an eye depth, optionally a range-adjusted
 * distance, then a density from 0 to 1, which a curve may reshape before the colours are mixed.
 * The specialised and uber forms share these text pieces, which pass values on in the shader
 * variables `ze` and `fog`.
 */
#include "VideoCommon/Shaders/GX/Pixel/Fog.h"

#include <algorithm>

#include "Common/EnumMap.h"
#include "Common/Logging/Log.h"

namespace
{
// The depth in view space.
constexpr Common::EnumMap<std::string_view, FogProjection::Orthographic> EYE_DEPTHS = {
    "(cfogf.x * 16777216.0) / float(cfogi.y - (zCoord >> cfogi.w))",
    "cfogf.x * float(zCoord) / 16777216.0",
};

// Turns the depth into a distance, which grows towards the sides of the screen.
constexpr std::string_view ADJUST_RANGE =
    R"(    float offset = (2.0 * (rawpos.x / cfogf.w)) - 1.0 - cfogf.z;
    float position = clamp(9.0 - abs(offset) * 9.0, 0.0, 9.0);
    uint lower = uint(position);
    uint upper = lower + 1u;
    float factor = lerp(cfogrange[lower >> 2u][lower & 3u], cfogrange[upper >> 2u][upper & 3u], frac(position));
    ze *= sqrt(offset * offset + factor * factor) / factor;
)";

constexpr std::string_view LINEAR_DENSITY = "    float fog = clamp(ze - cfogf.y, 0.0, 1.0);\n";

struct Curve
{
  FogType type;
  std::string_view density;
};

// Linear fog has no entry because its density is used as it is. For a density of 0.5 the curves
// give, in order, 0.9375, 0.75, 0.0625 and 0.25.
constexpr Curve CURVES[] = {
    {FogType::Exp, "1.0 - exp2(-8.0 * fog)"},
    {FogType::ExpSquared, "1.0 - exp2(-8.0 * fog * fog)"},
    {FogType::BackwardsExp, "exp2(-8.0 * (1.0 - fog))"},
    {FogType::BackwardsExpSquared, "exp2(-8.0 * (1.0 - fog) * (1.0 - fog))"},
};

// A fog of 0.9375 becomes 240, so the pixel keeps 16/256 of its colour. Alpha is untouched.
constexpr std::string_view MIX_COLOR = R"(    int ifog = iround(fog * 256.0);
    prev.rgb = (prev.rgb * (256 - ifog) + cfogcolor.rgb * ifog) >> 8;
)";
}  // namespace

void WriteFog(ShaderCode& out, const pixel_shader_uid_data& uid)
{
  const FogType type = uid.GetFogType();
  if (type == FogType::Off)
    return;

  out.Write("\n  {{\n    float ze = {};\n", EYE_DEPTHS[uid.GetFogProjection()]);
  // The table is read as packed fours: entry 5 is cfogrange[1][1]. At offset 0 the position is 9,
  // entries 9 and 10 are read, and the depth is unchanged.
  if (uid.AdjustsFogRange())
    out.Append(ADJUST_RANGE);
  out.Append(LINEAR_DENSITY);

  // An unknown type is logged and then drawn as linear fog.
  if (const Curve* curve = std::ranges::find(CURVES, type, &Curve::type); curve != std::end(CURVES))
    out.Write("    fog = {};\n", curve->density);
  else if (type != FogType::Linear)
    LOG_WARNING(Video, "Unknown Fog Type! {}", type);
  out.Append(MIX_COLOR);
  out.Append("  }\n");
}

void WriteUberFog(ShaderCode& out)
{
  out.Write(R"(
  uint fog_type = bitfieldExtract(bpmem_fogParam3, 21, 3);
  if (fog_type != {:s})
  {{
    float ze = bitfieldExtract(bpmem_fogParam3, 20, 1) == {:s} ?
        {} :
        {};
    bool adjusts_range = bitfieldExtract(bpmem_fogRangeBase, 10, 1) != 0u;
    if (adjusts_range)
    {{
{}    }}
)",
            FogType::Off, FogProjection::Perspective, EYE_DEPTHS[FogProjection::Perspective],
            EYE_DEPTHS[FogProjection::Orthographic], ADJUST_RANGE);
  out.Append(LINEAR_DENSITY);

  // Without a default case, other types keep the linear density.
  out.Append("    switch (fog_type)\n    {\n");
  for (const Curve& curve : CURVES)
    out.Write("    case {:s}: fog = {}; break;\n", curve.type, curve.density);
  out.Append("    }\n");
  out.Append(MIX_COLOR);
  out.Append("  }\n");
}
