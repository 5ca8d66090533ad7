/*
 * Builds shader source by appending text in the order the shading language needs: defines and
 * declarations first, then the functions that use them. MakeCustomShaderContents turns an asset
 * into two texts, the custom code with its samplers and the uniform members for its properties.
 * The function for each stage then hands both to the game's generator or wraps them in a complete
 * post-processing shader, and compiles the result through g_gfx. In a post-processing pass the
 * custom code defines process_fragment or process_vertex, which main calls.
 */
#include "VideoCommon/Resources/CustomShaderSource.h"

#include <fmt/format.h>

#include "Common/Text/StringUtil.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/VertexShaderGen.h"

namespace VideoCommon
{
namespace
{
constexpr size_t RESERVED_TEXT = 16 * 1024;

// A material uses the same numbers to pick a placeholder texture for an empty entry, so the two
// switches must agree.
std::string_view SamplerTypeName(u8 type)
{
  switch (type)
  {
  case 0:
    return "sampler2DArray";
  case 1:
    return "sampler2D";
  case 2:
    return "samplerCube";
  default:
    return "";
  }
}

bool SeparateUtilitySamplers(APIType api)
{
  return api == APIType::Vulkan || api == APIType::D3D;
}
}  // namespace

u32 CustomSamplerBase(APIType api, bool has_uid)
{
  return !has_uid && SeparateUtilitySamplers(api) ? 1 : 8;
}

// Base and limit go together: on Vulkan and Direct3D a pass without a uid gets samplers 1 to 7,
// and the other cases get 8 to 15.
u32 CustomSamplerLimit(APIType api, bool has_uid)
{
  return !has_uid && SeparateUtilitySamplers(api) ? 7 : 8;
}

CustomShaderContents MakeCustomShaderContents(std::string_view preprocessor,
                                              std::string_view source, const ShaderData& data,
                                              u32 sampler_base)
{
  CustomShaderContents contents;
  contents.shader.reserve(RESERVED_TEXT);
  contents.shader += preprocessor;
  for (size_t i = 0; i < data.samplers.size(); ++i)
  {
    const ShaderSampler& sampler = data.samplers[i];
    contents.shader += fmt::format("SAMPLER_BINDING({}) uniform {} samp_{};\n", sampler_base + i,
                                   SamplerTypeName(sampler.type), sampler.name);
    // The shader names its samplers, but the material fills them by position. If sampler 1 is
    // called noise and the material defines HAS_SAMPLER_1 as 1, the code can test HAS_noise; with
    // 0 that name stays undefined, though samp_noise is still declared.
    contents.shader += fmt::format("#if HAS_SAMPLER_{} == 1\n", i);
    contents.shader += fmt::format("#define HAS_{} 1\n", sampler.name);
    contents.shader += "#endif\n\n";
  }
  // From here on the text is not empty, even with no samplers and no source, so its length can't
  // tell a caller whether the asset has code.
  contents.shader += "\n";
  contents.shader += ReplaceAll(std::string(source), "\r\n", "\n");

  contents.uniforms.reserve(RESERVED_TEXT);
  for (const ShaderProperty& property : data.properties)
    ShaderProperty::WriteAsShaderCode(contents.uniforms, property);
  if (!data.properties.empty())
    contents.uniforms += "\n\n";
  return contents;
}

// Both post-processing stages call this with the same block name and the same properties, which
// keeps their two declarations of the block identical.
void WriteCustomUniformBlock(std::string& out, std::string_view block_name,
                             std::string_view uniforms)
{
  out += fmt::format("UBO_BINDING(std140, 1) uniform {} {{\n", block_name);
  // Every scalar takes a slot of its own, so the properties begin at byte 128.
  for (const char* member : {"vec4 source_resolution", "vec4 target_resolution",
                             "vec4 window_resolution", "vec4 source_region"})
  {
    out += fmt::format("\t{};\n", member);
  }
  // The four vectors fill 64 bytes. Under std140 a scalar takes 4 bytes, so three pads bring each
  // one up to 16: source_layer is at 64, time at 80, graphics_api at 96 and efb_scale at 112.
  for (const char* member : {"int source_layer", "uint time", "int graphics_api", "uint efb_scale"})
  {
    out += fmt::format("\t{};\n", member);
    // The name keeps its leading space, so type and name join without a separator: "int
    // source_layer" gives "int source_layer_pad1".
    const std::string_view name =
        std::string_view(member).substr(std::string_view(member).find(' '));
    const std::string_view type =
        std::string_view(member).substr(0, std::string_view(member).find(' '));
    for (int pad = 1; pad <= 3; ++pad)
      out += fmt::format("\t{}{}_pad{};\n", type, name, pad);
  }
  if (!uniforms.empty())
    out += fmt::format("{}", uniforms);
  out += "};\n";
}

std::string GeneratePostProcessingPixelText(const CustomShaderContents& contents,
                                            bool geometry_shaders)
{
  std::string out;
  WriteCustomUniformBlock(out, "PSBlock", contents.uniforms);
  out += "SAMPLER_BINDING(0) uniform sampler2DArray samp0;\n";
  // The vertex text declares this varying in the same two forms, a block or a plain variable, so
  // both texts must be made with the same geometry_shaders value.
  if (geometry_shaders)
    out += "VARYING_LOCATION(0) in VertexData {\n\tvec3 v_tex0;\n};\n";
  else
    out += "VARYING_LOCATION(0) in float3 v_tex0;\n";
  out += "FRAGMENT_OUTPUT_LOCATION(0) out vec4 ocol0;\n";
  out += "struct CorvaneFragmentInput\n{\n\tvec3 tex0;\n\n};\n\n";
  out += "struct CorvaneFragmentOutput\n{\n\tvec4 main;\n};\n\n";
  // This function stands before the custom text so that the text can call it to get the unmodified
  // input pixel.
  out += "void corvane_process_emulated_fragment(in CorvaneFragmentInput frag_input, out "
         "CorvaneFragmentOutput frag_output)\n";
  out += "{\n\tfrag_output.main = texture(samp0, frag_input.tex0);\n}\n";
  if (!contents.shader.empty())
  {
    out += contents.shader;
    out += "\n";
  }
  else
  {
    out += "void process_fragment(in CorvaneFragmentInput frag_input, out CorvaneFragmentOutput "
           "frag_output)\n";
    out += "{\n\tcorvane_process_emulated_fragment(frag_input, frag_output);\n}\n";
  }
  out += "void main()\n{\n\tCorvaneFragmentInput frag_input;\n\tfrag_input.tex0 = v_tex0;\n"
         "\tCorvaneFragmentOutput frag_output;\n\tprocess_fragment(frag_input, frag_output);\n"
         "\tocol0 = frag_output.main;\n}\n";
  return out;
}

std::string GeneratePostProcessingVertexText(const CustomShaderContents& contents, APIType api,
                                             bool geometry_shaders)
{
  std::string out;
  WriteCustomUniformBlock(out, "PSBlock", contents.uniforms);
  // A pass has only a position and texture coordinate 0. The defines let custom vertex code test
  // for the attributes that are absent.
  out += "#define HAS_COLOR_0 0\n#define HAS_COLOR_1 0\n#define HAS_NORMAL 0\n"
         "#define HAS_BINORMAL 0\n#define HAS_TANGENT 0\n#define HAS_TEXTURE_COORD_0 1\n";
  for (int i = 1; i < 8; ++i)
    out += fmt::format("#define HAS_TEXTURE_COORD_{} 0\n", i);
  out += "struct CorvaneVertexInput\n{\n\tvec4 position;\n\tvec3 texture_coord_0;\n};\n\n";
  out += "struct CorvaneVertexOutput\n{\n\tvec4 position;\n\tvec3 texture_coord_0;\n};\n\n";
  out += "void corvane_process_emulated_vertex(in CorvaneVertexInput vertex_input, out "
         "CorvaneVertexOutput vertex_output)\n";
  out += "{\n\tvertex_output.position = vertex_input.position;\n"
         "\tvertex_output.texture_coord_0 = vertex_input.texture_coord_0;\n}\n";
  if (!contents.shader.empty())
  {
    out += contents.shader;
    out += "\n";
  }
  else
  {
    out += "void process_vertex(in CorvaneVertexInput vertex_input, out CorvaneVertexOutput "
           "vertex_output)\n";
    out += "{\n\tcorvane_process_emulated_vertex(vertex_input, vertex_output);\n}\n";
  }
  if (geometry_shaders)
    out += "VARYING_LOCATION(0) out VertexData {\n\tvec3 v_tex0;\n};\n";
  else
    out += "VARYING_LOCATION(0) out vec3 v_tex0;\n";
  // Vertices 0, 1 and 2 give vert (0,0), (2,0) and (0,2), so the positions are (-1,1), (3,1) and
  // (-1,-3): one triangle that covers the screen without a vertex buffer. The screen corner (1,-1)
  // has vert (1,1), which maps to source_region.xy + source_region.zw, the far corner of the
  // region.
  out += "void main()\n{\n\tCorvaneVertexInput vertex_input;\n"
         "\tvec3 vert = vec3(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2), 0.0f);\n"
         "\tvertex_input.position = vec4(vert.xy * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), "
         "0.0f, 1.0f);\n"
         "\tvertex_input.texture_coord_0 = vec3(source_region.xy + (source_region.zw * vert.xy), "
         "0.0f);\n"
         "\tCorvaneVertexOutput vertex_output;\n\tprocess_vertex(vertex_input, vertex_output);\n"
         "\tgl_Position = vertex_output.position;\n\tv_tex0 = vertex_output.texture_coord_0;\n";
  // The flip comes after process_vertex, so custom code works with the same y direction on each
  // API.
  if (api == APIType::Vulkan)
    out += "\tgl_Position.y = -gl_Position.y;\n";
  out += "}\n";
  return out;
}

std::unique_ptr<AbstractShader> GenerateCustomPixelShader(const std::optional<PixelShaderUid>& uid,
                                                          std::string_view preprocessor,
                                                          APIType api, ShaderHostConfig host,
                                                          const ShaderData& data)
{
  const std::string_view source =
      StripWhitespace(data.pixel_source).empty() ? std::string_view() : data.pixel_source;
  const CustomShaderContents contents =
      MakeCustomShaderContents(preprocessor, source, data, CustomSamplerBase(api, uid.has_value()));
  std::string text;
  if (uid)
  {
    text =
        GeneratePixelShaderCode(api, host, **uid, {contents.shader, contents.uniforms}).GetText();
  }
  else
  {
    // Clearing the shader text makes the generator write its default process_fragment. Otherwise
    // the defines and samplers would pass for custom code, and main would call a function that has
    // no body. The uniforms stay, so the block keeps its layout.
    const CustomShaderContents used =
        source.empty() ? CustomShaderContents{{}, contents.uniforms} : contents;
    text = GeneratePostProcessingPixelText(used, host.Has(ShaderHostConfig::gpu_geometry_shaders));
  }
  return g_gfx->CreateShaderFromSource(ShaderStage::Pixel, text, data.shader_includer.get(),
                                       "Custom Pixel Shader");
}

std::unique_ptr<AbstractShader>
GenerateCustomVertexShader(const std::optional<VertexShaderUid>& uid, std::string_view preprocessor,
                           APIType api, ShaderHostConfig host, const ShaderData& data)
{
  const std::string_view source =
      StripWhitespace(data.vertex_source).empty() ? std::string_view() : data.vertex_source;
  const CustomShaderContents contents =
      MakeCustomShaderContents(preprocessor, source, data, CustomSamplerBase(api, uid.has_value()));
  std::string text;
  if (uid)
  {
    text =
        GenerateVertexShaderCode(api, host, **uid, {contents.shader, contents.uniforms}).GetText();
  }
  else
  {
    // Source that is only whitespace counts as none here too, so a pass that changes nothing but
    // pixels gets the default process_vertex.
    const CustomShaderContents used =
        source.empty() ? CustomShaderContents{{}, contents.uniforms} : contents;
    text = GeneratePostProcessingVertexText(used, api,
                                            host.Has(ShaderHostConfig::gpu_geometry_shaders));
  }
  return g_gfx->CreateShaderFromSource(ShaderStage::Vertex, text, nullptr, "Custom Vertex Shader");
}
}  // namespace VideoCommon
