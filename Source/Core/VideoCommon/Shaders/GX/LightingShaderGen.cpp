/*
 * Writes the transform unit's lighting as shader text in two forms, and also describes materials
 * and lights to a custom pixel shader. The specialised form bakes the uid's choices into one
 * function per channel, while the uber form decodes the control registers as the shader runs. Both
 * take their per-light arithmetic from WriteAttenuation and Contribution, so a change there
 * reaches both. Colour and alpha of a channel are lit separately and meet in the final modulation
 * of material by light.
 */
#include "VideoCommon/Shaders/GX/LightingShaderGen.h"

#include <string>

#include "Common/Assert.h"
#include "Common/EnumMap.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace
{
// The colour or the alpha of one channel.
struct LitPart
{
  u32 channel;
  // The part's number in the uid: with two channels, colour 1 is 1 and alpha 1 is 3.
  u32 index;
  std::string_view name;
  // Limits an assignment to the part's own components, so colour and alpha can share one `mat` and
  // one `lacc`.
  std::string_view swizzle;
};

constexpr std::array<LitPart, 2> PartsOf(u32 channel)
{
  return {{{channel, lighting_uid_data::ColorOf(channel), "color", "rgb"},
           {channel, lighting_uid_data::AlphaOf(channel), "alpha", "a"}}};
}

// Clamp is the last entry, so a higher value must be turned away before indexing. Sign keeps a
// negative dot product, which takes light away: with attn 1, a dot of -0.5 and a colour of 200,
// the light adds -100.
constexpr Common::EnumMap<std::string_view, DiffuseFunc::Clamp> BRIGHTNESS = {
    "attn",
    "attn * dot(ldir, normal)",
    "attn * max(0.0, dot(ldir, normal))",
};

// Declared once per function and shared by the lights in it, so each light's text has to assign a
// local before reading it.
constexpr std::string_view LIGHT_LOCALS = R"(  float3 ldir, powers, distAttn;
  float dist, dist2, attn;
)";

// Adding the top bit turns 255 into 256, so that full light leaves the material as it is.
constexpr std::string_view MODULATE_MATERIAL = R"(
  lacc = clamp(lacc, 0, 255);
  return float4((mat * (lacc + (lacc >> 7))) >> 8) / 255.0;
)";

// Sets `ldir` and `attn`. A specular light expects its distance coefficients in `distAttn`.
void WriteAttenuation(ShaderCode& out, AttenuationFunc function, std::string_view light)
{
  switch (function)
  {
  case AttenuationFunc::None:
  case AttenuationFunc::Dir:
    out.Write(R"(  ldir = normalize({0}.pos.xyz - pos);
  attn = 1.0;
  if (length(ldir) == 0.0)
    ldir = normal;
)",
              light);
    break;
  case AttenuationFunc::Point:
    // The cosine here is between the normal and the light's `dir`, and is zero where the surface
    // faces away from the light. Its powers feed both quadratics, so the distance coefficients act
    // on the angle, not on a distance. A cosine of 0.5 gives powers 1, 0.5, 0.25; with cosatt (0,
    // 0, 1) and distAttn (1, 0, 0), attn is 0.25.
    out.Write(R"(  ldir = normalize({0}.pos.xyz - pos);
  attn = (dot(normal, ldir) >= 0.0) ? max(0.0, dot(normal, {0}.dir.xyz)) : 0.0;
  powers = float3(1.0, attn, attn * attn);
  attn = max(0.0, dot({0}.cosatt.xyz, powers)) / dot(distAttn, powers);
)",
              light);
    break;
  case AttenuationFunc::Spot:
    // Here the divisor is a quadratic in the real distance: at distance 2, distatt (1, 0, 0.25)
    // gives 1 + 0.25 * 4 = 2 and halves the light.
    out.Write(R"(  ldir = {0}.pos.xyz - pos;
  dist2 = dot(ldir, ldir);
  dist = sqrt(dist2);
  ldir = ldir / dist;
  attn = max(0.0, dot(ldir, {0}.dir.xyz));
  attn = max(0.0, {0}.cosatt.x + {0}.cosatt.y * attn + {0}.cosatt.z * attn * attn) /
         dot({0}.distatt.xyz, float3(1.0, dist, dist2));
)",
              light);
    break;
  }
}

// Each light is rounded before it is summed, so two lights of 0.4 add nothing. The diffuse
// function must have an entry in BRIGHTNESS.
std::string Contribution(DiffuseFunc diffuse, std::string_view light)
{
  return fmt::format("int4(round({} * float4({}.color)))", BRIGHTNESS[diffuse], light);
}

void GenerateLightShader(ShaderCode& out, const lighting_uid_data& uid, const LitPart& part,
                         u32 light_index)
{
  const DiffuseFunc diffuse = uid.Diffuse(part.index);
  const AttenuationFunc attenuation = uid.Attenuation(part.index);
  // The uid's diffuse field has two bits and can hold 3, which has no entry. If execution goes on
  // past the assertion, the light is left out, just as the uber function returns zero for it.
  ASSERT(BRIGHTNESS.InBounds(diffuse));
  if (!BRIGHTNESS.InBounds(diffuse))
    return;

  const std::string light = fmt::format("clights[{}]", light_index);
  out.Append("\n");
  // Must be written before the attenuation, which divides by a product with `distAttn`. With a
  // diffuse function the coefficients are normalised: (0, 3, 4) becomes (0, 0.6, 0.8).
  if (attenuation == AttenuationFunc::Point)
  {
    out.Write("  distAttn = {}({}.distatt.xyz);\n", diffuse == DiffuseFunc::None ? "" : "normalize",
              light);
  }
  WriteAttenuation(out, attenuation, light);
  out.Write("  lacc.{0} += {1}.{0};\n", part.swizzle, Contribution(diffuse, light));
}

// The ambient colours of both channels come before their material colours.
std::string AmbientRegister(u32 channel)
{
  return fmt::format("cmtrl[{}]", channel);
}

// With two channels, channel 1 has its ambient colour in cmtrl[1] and its material in cmtrl[3].
// The uber text spells out the same layout as `chan + 2u`.
std::string MaterialRegister(u32 channel)
{
  return fmt::format("cmtrl[{}]", NUM_XF_COLOR_CHANNELS + channel);
}

void WritePart(ShaderCode& out, const lighting_uid_data& uid, const LitPart& part)
{
  const auto select = [](ColorSource source, const std::string& in_register) {
    return source == ColorSource::Vertex ? "vertex_color" : in_register;
  };

  out.Write("\n  mat.{0} = {1}.{0};\n", part.swizzle,
            select(uid.MaterialSource(part.index), MaterialRegister(part.channel)));
  // An unlit part keeps the 255 that `lacc` starts with, which lets the material through
  // unchanged. SetPart stores no ambient source, functions or lights for such a part.
  if (!uid.IsLit(part.index))
    return;

  // Overwrites the starting 255, so it has to come before the lights add to it.
  out.Write("  lacc.{0} = {1}.{0};\n", part.swizzle,
            select(uid.AmbientSource(part.index), AmbientRegister(part.channel)));
  for (u32 light = 0; light < NUM_XF_LIGHTS; ++light)
  {
    if (uid.UsesLight(part.index, light))
      GenerateLightShader(out, uid, part, light);
  }
}

// The light is an index expression here, and both functions are chosen at run time. The result has
// all four components; LightChannel picks the rgb or the alpha from the sum.
void WriteUberLight(ShaderCode& out)
{
  constexpr std::string_view light = "clights[index]";

  out.Append(R"(
int4 CalculateLighting(uint index, uint attnfunc, uint diffusefunc, float3 pos, float3 normal)
{
)");
  out.Append(LIGHT_LOCALS);
  out.Write("\n  switch (attnfunc)\n  {{\n  case {:s}:\n", AttenuationFunc::Point);
  out.Write(R"(  distAttn = {0}.distatt.xyz;
  if (diffusefunc != {1:s})
    distAttn = normalize(distAttn);
)",
            light, DiffuseFunc::None);
  WriteAttenuation(out, AttenuationFunc::Point, light);
  out.Write("  break;\n\n  case {:s}:\n", AttenuationFunc::Spot);
  WriteAttenuation(out, AttenuationFunc::Spot, light);
  out.Append("  break;\n\n  default:\n");
  // The default case covers Dir as well, for which WriteAttenuation writes the same text as for
  // None.
  WriteAttenuation(out, AttenuationFunc::None, light);
  out.Append("  break;\n  }\n\n");

  for (const DiffuseFunc diffuse : {DiffuseFunc::None, DiffuseFunc::Sign, DiffuseFunc::Clamp})
    out.Write("  if (diffusefunc == {:s})\n    return {};\n", diffuse,
              Contribution(diffuse, light));
  out.Append("  return int4(0, 0, 0, 0);\n}\n");
}

// `slot` counts the part's enabled lights and `light` is the hardware's number. With lights 2 and
// 5 enabled, slot 0 describes clights[2] and slot 1 clights[5]. For an alpha part, float3 repeats
// the single component.
void GenerateCustomLightData(ShaderCode& out, const lighting_uid_data& uid, const LitPart& part,
                             u32 slot, u32 light)
{
  out.Write(R"(  frag_input.lights_chan{0}_{1}[{2}] = CorvaneLightData(
      clights[{3}].pos.xyz, clights[{3}].dir.xyz, float3(clights[{3}].color.{4}) / 255.0, {5}u,
      clights[{3}].cosatt, clights[{3}].distatt);
)",
            part.channel, part.name, slot, light, part.swizzle, u32(uid.Attenuation(part.index)));
}

void WriteCustomPart(ShaderCode& out, const lighting_uid_data& uid, const LitPart& part)
{
  const auto fill = [&](std::string_view field, ColorSource source, std::string_view in_register) {
    const std::string color = source == ColorSource::Vertex
                                  ? fmt::format("frag_input.color_{}", part.channel)
                                  : fmt::format("(float4({}) / 255.0)", in_register);
    out.Write("  frag_input.{0}[{1}].{2} = {3}.{2};\n", field, part.channel, part.swizzle, color);
  };

  fill("base_material", uid.MaterialSource(part.index), MaterialRegister(part.channel));
  // Ambient light and light count keep their neutral values, white and zero.
  if (!uid.IsLit(part.index))
    return;
  fill("ambient_lighting", uid.AmbientSource(part.index), AmbientRegister(part.channel));

  u32 count = 0;
  for (u32 light = 0; light < NUM_XF_LIGHTS; ++light)
  {
    if (uid.UsesLight(part.index, light))
      GenerateCustomLightData(out, uid, part, count++, light);
  }
  out.Write("  frag_input.light_chan{}_{}_count = {}u;\n", part.channel, part.name, count);
}
}  // namespace

void GenerateLightingFunctions(ShaderCode& out, const lighting_uid_data& uid)
{
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    // Text given to Write is a format string and doubles its literal braces; text given to Append
    // has them single.
    out.Write(R"(
vec4 corvane_calculate_lighting_chn{}(vec4 base_color, vec3 pos, vec3 normal)
{{
  int4 vertex_color = int4(round(base_color * 255.0));
  int4 mat;
  int4 lacc = int4(255, 255, 255, 255);
)",
              channel);
    out.Append(LIGHT_LOCALS);
    for (const LitPart& part : PartsOf(channel))
      WritePart(out, uid, part);
    out.Append(MODULATE_MATERIAL);
    out.Append("}\n");
  }
}

void GenerateUberLightingFunction(ShaderCode& out)
{
  WriteUberLight(out);
  // Shifting this flag by the channel number relies on the flag of colour 1 being the next higher
  // bit.
  out.Write("\nconst uint FIRST_COLOR_COMPONENT = {}u;\n", u32(VB_HAS_COL0));
  // The eight light bits come in two halves: control bits 2 to 5 are lights 0 to 3, bits 11 to 14
  // are lights 4 to 7. Bit 12 alone gives a mask of 0x20, which is light 5. Ambient alpha from the
  // vertex uses the channel's own colour if present, then colour 0, and otherwise stays 255.
  out.Append(R"(
bool MaterialIsVertexColor(uint control) { return bitfieldExtract(control, 0, 1) != 0u; }
bool IsLit(uint control) { return bitfieldExtract(control, 1, 1) != 0u; }
bool AmbientIsVertexColor(uint control) { return bitfieldExtract(control, 6, 1) != 0u; }

int4 SumLights(uint control, float3 pos, float3 normal)
{
  uint light_mask = bitfieldExtract(control, 2, 4) | (bitfieldExtract(control, 11, 4) << 4u);
  uint diffusefunc = bitfieldExtract(control, 7, 2);
  uint attnfunc = bitfieldExtract(control, 9, 2);

  int4 sum = int4(0, 0, 0, 0);
  for (uint index = 0u; index < 8u; index++)
  {
    if ((light_mask & (1u << index)) != 0u)
      sum += CalculateLighting(index, attnfunc, diffusefunc, pos, normal);
  }
  return sum;
}

float4 LightChannel(uint chan, float4 color_0, float4 color_1, float3 pos, float3 normal)
{
  uint colorreg = xfmem_color(chan);
  uint alphareg = xfmem_alpha(chan);
  int4 vertex_color = int4(round((chan == 0u ? color_0 : color_1) * 255.0));

  int4 mat = cmtrl[chan + 2u];
  if (MaterialIsVertexColor(colorreg))
    mat.rgb = vertex_color.rgb;
  if (MaterialIsVertexColor(alphareg))
    mat.a = vertex_color.a;

  int4 lacc = int4(255, 255, 255, 255);
  if (IsLit(colorreg))
  {
    lacc.rgb = AmbientIsVertexColor(colorreg) ? vertex_color.rgb : cmtrl[chan].rgb;
    lacc.rgb += SumLights(colorreg, pos, normal).rgb;
  }
  if (IsLit(alphareg))
  {
    if (!AmbientIsVertexColor(alphareg))
      lacc.a = cmtrl[chan].a;
    else if ((components & (FIRST_COLOR_COMPONENT << chan)) != 0u)
      lacc.a = vertex_color.a;
    else if ((components & FIRST_COLOR_COMPONENT) != 0u)
      lacc.a = int(round(color_0.a * 255.0));
    lacc.a += SumLights(alphareg, pos, normal).a;
  }
)");
  out.Append(MODULATE_MATERIAL);
  out.Append("}\n");
}

void GenerateUberLightingLoop(ShaderCode& out, const UberLightingNames& names)
{
  // The second pass may read input colour 0 again, for its ambient alpha, after output colour 0
  // has been assigned.
  out.Write(R"(
  for (uint chan = 0u; chan < 2u; chan++)
  {{
    float4 lit_color = LightChannel(chan, {}, {}, {}, {});
    if (chan == 0u)
      {} = lit_color;
    else
      {} = lit_color;
  }}
)",
            names.input_color_0, names.input_color_1, names.position, names.normal,
            names.output_color_0, names.output_color_1);
}

void GenerateNeutralCustomLightingData(ShaderCode& out)
{
  out.Append(R"(
  CorvaneLightData no_light = CorvaneLightData(vec3(0.0), vec3(0.0), vec3(0.0), 0u, vec4(0.0), vec4(0.0));
  for (int slot = 0; slot < 8; slot++)
  {
    frag_input.lights_chan0_color[slot] = no_light;
    frag_input.lights_chan0_alpha[slot] = no_light;
    frag_input.lights_chan1_color[slot] = no_light;
    frag_input.lights_chan1_alpha[slot] = no_light;
  }
  frag_input.light_chan0_color_count = 0u;
  frag_input.light_chan0_alpha_count = 0u;
  frag_input.light_chan1_color_count = 0u;
  frag_input.light_chan1_alpha_count = 0u;
  frag_input.base_material[0] = frag_input.base_material[1] = vec4(1.0);
  frag_input.ambient_lighting[0] = frag_input.ambient_lighting[1] = vec4(1.0);
)");
}

void GenerateCustomLightingData(ShaderCode& out, const lighting_uid_data& uid)
{
  // Has to come first: the parts below overwrite only what the uid enables, and unused slots keep
  // these values.
  GenerateNeutralCustomLightingData(out);
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    for (const LitPart& part : PartsOf(channel))
      WriteCustomPart(out, uid, part);
  }
}
