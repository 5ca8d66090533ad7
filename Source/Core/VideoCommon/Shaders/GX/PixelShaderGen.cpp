// The emulated TEV is a function over records with fixed names, so that a graphics mod can put its
// own `process_fragment` in its place. The tests, fog and blending that follow are always ours.

#include "VideoCommon/Shaders/GX/PixelShaderGen.h"

#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/GX/LightingShaderGen.h"
#include "VideoCommon/Shaders/GX/Pixel/AlphaTest.h"
#include "VideoCommon/Shaders/GX/Pixel/Depth.h"
#include "VideoCommon/Shaders/GX/Pixel/Fog.h"
#include "VideoCommon/Shaders/GX/Pixel/OutputMerger.h"
#include "VideoCommon/Shaders/GX/Pixel/PixelInterface.h"
#include "VideoCommon/Shaders/GX/Pixel/Tev.h"
#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"

using enum ShaderHostConfig::Flag;

namespace
{
// Integer outputs give way to framebuffer fetch when the uid asks for both. `force_early_depth` is
// set for `ForcedEarly` alone, not for the two values that stand in for it.
PixelOutputs ChooseOutputs(const pixel_shader_uid_data& uid)
{
  return {
      .framebuffer_fetch = uid.FetchesFramebuffer(),
      .dual_source = !uid.NoDualSource(),
      .integers = uid.UintOutput() && !uid.FetchesFramebuffer(),
      .depth = uid.PerPixelDepth(),
      .force_early_depth = uid.DepthTest() == EmulatedZ::ForcedEarly,
  };
}

// Only a custom shader reads the lights. Without one they are left out, for the record is copied
// at each call, and some compilers take seconds over the copies of its 32 lights.
void WriteCustomShaderStructDef(ShaderCode& out, bool is_custom)
{
  // A graphics mod's shader refers to these names and types, so renaming a member breaks it even
  // if everything here still compiles.
  out.Append(R"(
struct CorvaneLightData
{
  float3 position;
  float3 direction;
  float3 color;
  uint attenuation_type;
  float4 cosatt;
  float4 distatt;
};

struct CorvaneFragmentInput
{
  vec4 color_0;
  vec4 color_1;
  int layer;
  vec3 normal;
  vec3 position;
  vec3 tex0, tex1, tex2, tex3, tex4, tex5, tex6, tex7;
)");
  if (is_custom)
  {
    // `WriteGatherInput` fills these members under the same condition. If the two conditions
    // differ, the shader assigns members that do not exist or leaves these undefined.
    out.Append(R"(
  CorvaneLightData[8] lights_chan0_color;
  CorvaneLightData[8] lights_chan0_alpha;
  CorvaneLightData[8] lights_chan1_color;
  CorvaneLightData[8] lights_chan1_alpha;
  float4[2] ambient_lighting;
  float4[2] base_material;
  uint light_chan0_color_count;
  uint light_chan0_alpha_count;
  uint light_chan1_color_count;
  uint light_chan1_alpha_count;
)");
  }
  out.Append(R"(};

struct CorvaneFragmentOutput
{
  ivec4 main;
  ivec4 last_texture;
};
)");
  // Printed from the enumerators, so a custom shader that compares `attenuation_type` with these
  // names follows the guest's encoding.
  out.Write(R"(
const uint CUSTOM_SHADER_LIGHTING_ATTENUATION_TYPE_NONE = {:s};
const uint CUSTOM_SHADER_LIGHTING_ATTENUATION_TYPE_POINT = {:s};
const uint CUSTOM_SHADER_LIGHTING_ATTENUATION_TYPE_DIR = {:s};
const uint CUSTOM_SHADER_LIGHTING_ATTENUATION_TYPE_SPOT = {:s};
)",
            AttenuationFunc::None, AttenuationFunc::Point, AttenuationFunc::Dir,
            AttenuationFunc::Spot);
}

// Declares `col0` and `col1` in every case, so that the text after it can name both. A uid with
// one colour channel lights `col0` and sets `col1` to zero.
void WriteRasterizedColors(ShaderCode& out, ShaderHostConfig host, const pixel_shader_uid_data& uid)
{
  const bool is_in_use[] = {uid.ColorChannelCount() != 0, uid.ColorChannelCount() == 2};
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    if (!host.Has(pixel_lighting))
    {
      out.Write("  vec4 col{0} = frag_input.color_{0};\n", channel);
    }
    else if (is_in_use[channel])
    {
      // These functions come from `GenerateLightingFunctions`, which `GeneratePixelShaderCode`
      // calls under the same host flag.
      out.Write("  vec4 col{0} = corvane_calculate_lighting_chn{0}(frag_input.color_{0}, "
                "frag_input.position, frag_input.normal);\n",
                channel);
    }
    else
    {
      out.Write("  vec4 col{} = vec4(0.0);\n", channel);
    }
  }
}

// The text of `WriteTev` stands inside this function, after the locals `layer`, `col0` and `col1`.
// It has to leave `prev` and `rawtextemp` in scope for the two assignments at the end.
void WriteEmulatedFragment(ShaderCode& out, ShaderHostConfig host, const pixel_shader_uid_data& uid)
{
  out.Append(R"(
void corvane_process_emulated_fragment(in CorvaneFragmentInput frag_input, out CorvaneFragmentOutput frag_output)
{
  int layer = frag_input.layer;
)");
  WriteRasterizedColors(out, host, uid);
  WriteTev(out, uid);
  out.Append(R"(  frag_output.last_texture = rawtextemp;
  frag_output.main = prev;
}
)");
}

// Comes after the emulated function in the output, so a custom `process_fragment` can call that
// one and change its input or its result.
void WriteProcessFragment(ShaderCode& out, std::string_view custom_shader)
{
  if (!custom_shader.empty())
  {
    // Passed as an argument and not as the format string, because braces in the custom text would
    // be taken for format fields.
    out.Write("\n{}\n", custom_shader);
    return;
  }

  out.Append(R"(
void process_fragment(in CorvaneFragmentInput frag_input, out CorvaneFragmentOutput frag_output)
{
  corvane_process_emulated_fragment(frag_input, frag_output);
}
)");
}

// Fills every member of the record that `process_fragment` takes. An unassigned member would be
// undefined when the record is copied into the call.
void WriteGatherInput(ShaderCode& out, ShaderHostConfig host, const pixel_shader_uid_data& uid,
                      bool is_custom)
{
  const bool is_lit = host.Has(pixel_lighting);
  // Interpolation between vertices does not keep a normal's length, so it is made a unit vector
  // again. Without per-pixel lighting neither input is named, and zeros take their place.
  out.Write(R"(
  CorvaneFragmentInput frag_input;
  frag_input.color_0 = colors_0;
  frag_input.color_1 = colors_1;
  frag_input.layer = layer;
  frag_input.normal = {};
  frag_input.position = {};
)",
            is_lit ? "normalize(Normal)" : "vec3(0.0)", is_lit ? "WorldPos" : "vec3(0.0)");
  // The interface is written for `TexGenCount()` coordinates, but the record has eight. With two
  // texgens, `tex0` and `tex1` are copied and `tex2` to `tex7` are zero.
  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
  {
    if (i < uid.TexGenCount())
      out.Write("  frag_input.tex{0} = tex{0};\n", i);
    else
      out.Write("  frag_input.tex{} = vec3(0.0);\n", i);
  }

  if (is_custom && is_lit)
    GenerateCustomLightingData(out, uid.lighting);
  else if (is_custom)
    GenerateNeutralCustomLightingData(out);
}
}  // namespace

ShaderCode GeneratePixelShaderCode(APIType api, ShaderHostConfig host,
                                   const pixel_shader_uid_data& uid,
                                   const CustomPixelContents& custom)
{
  const PixelOutputs outputs = ChooseOutputs(uid);

  ShaderCode out;
  out.Write("// Pixel Shader for TEV stages\n// {} TEV stages, {} texgens, {} IND stages\n",
            uid.TevStageCount(), uid.TexGenCount(), uid.IndirectStageCount());
  // The texture maps are known when this text is written, so the constant selection here must go
  // with `WriteConstantSamplerSelection` below.
  WritePixelShaderCommonHeader(out, host, uid.UpdatesBoundingBox(), SamplerSelection::Constant);
  WriteConstantSamplerSelection(out);
  WritePixelInterface(out, host, uid.TexGenCount(), outputs);
  WriteCustomConstants(out, custom.uniforms);

  // Has to precede the emulated fragment, which calls these functions when the flag is set.
  if (host.Has(pixel_lighting))
    GenerateLightingFunctions(out, uid.lighting);
  WriteCustomShaderStructDef(out, !custom.shader.empty());
  WriteEmulatedFragment(out, host, uid);
  WriteProcessFragment(out, custom.shader);

  // Opens the body of the shader's main function. Everything appended from here up to the closing
  // brace at the end is inside it and shares its locals.
  WriteStartOfPixelMain(out, host, outputs);
  WriteGatherInput(out, host, uid, !custom.shader.empty());
  // A custom shader may return components out of range. The mask wraps them and does not clamp:
  // 256 becomes 0 and -1 becomes 255. The steps below all work on this `prev`.
  out.Append(R"(
  CorvaneFragmentOutput frag_output;
  process_fragment(frag_input, frag_output);
  ivec4 prev = frag_output.main & 255;
)");
  // The order of these steps is part of the result: the alpha test comes before dithering, fog and
  // the logic operation, and the colour is written after all of them.
  WriteAlphaTest(out, api, host, uid, outputs);
  WriteDepth(out, api, host, uid);
  WriteDithering(out, uid);
  WriteFog(out, uid);
  WriteLogicOp(out, uid);
  WriteColor(out, uid, outputs);
  if (outputs.framebuffer_fetch)
    WriteBlend(out, uid);
  // Placed after the alpha test, so that a pixel discarded there does not widen the box.
  if (uid.UpdatesBoundingBox())
    out.Append("  UpdateBoundingBox(rawpos.xy);\n");
  out.Append("}\n");
  return out;
}
