/*
 * Wraps the code of a post-processing shader in generated GLSL and packs the uniform data that
 * goes with it. Both stages start with the same uniform block, made of the fixed members and then
 * a 16-byte slot for each option; the pixel stage adds samplers and helper functions ahead of the
 * shader's own code. The buffer is filled by walking the options in the same map order, so text
 * and bytes agree only if both come from the same options. Nothing is kept between calls.
 */
#include "VideoCommon/PostProcessing/PostProcessingShaders.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "VideoCommon/BackendInfo.h"

namespace VideoCommon
{
namespace
{
using OptionType = ConfigurationOption::OptionType;
using OptionSlot = std::array<u32, ConfigurationOption::MAX_VALUES>;

// The members follow PostProcessingUniforms in order, because that struct is copied into the
// buffer as raw bytes. std140 itself puts src_rect on a multiple of 16, which the struct does with
// its alignment member. The block is left open for the options.
constexpr std::string_view FIXED_UNIFORMS = R"(UBO_BINDING(std140, 1) uniform PSBlock {
  float4 resolution;
  float4 target_resolution;
  float4 window_resolution;
  int2 stereo_views;
  float4 src_rect;
  int src_layer;
  uint time;
  int graphics_api;
  int intermediary_buffer;
  int resampling_method;
  int correct_color_space;
  int game_color_space;
  int correct_gamma;
  float game_gamma;
  int sdr_display_gamma_sRGB;
  float sdr_display_custom_gamma;
  int linear_space_output;
  int hdr_output;
  float hdr_paper_white_nits;
  float hdr_sdr_white_nits;
  int ubo_align_0_;
)";

constexpr std::string_view SAMPLERS = R"(SAMPLER_BINDING(0) uniform sampler2DArray samp0;
SAMPLER_BINDING(1) uniform sampler2DArray samp1;
)";

constexpr std::string_view PIXEL_FUNCTIONS = R"(FRAGMENT_OUTPUT_LOCATION(0) out float4 ocol0;

float4 Sample() { return texture(samp0, v_tex0); }
float4 SampleLocation(float2 location) { return texture(samp0, float3(location, v_tex0.z)); }
float4 SampleLayer(int layer) { return texture(samp0, float3(v_tex0.xy, float(layer))); }
#define SampleOffset(offset) textureOffset(samp0, v_tex0, offset)

float2 GetTargetResolution() { return target_resolution.xy; }
float2 GetInvTargetResolution() { return target_resolution.zw; }
float2 GetWindowResolution() { return window_resolution.xy; }
float2 GetInvWindowResolution() { return window_resolution.zw; }
float2 GetResolution() { return resolution.xy; }
float2 GetInvResolution() { return resolution.zw; }
float2 GetCoordinates() { return v_tex0.xy; }
float GetLayer() { return v_tex0.z; }
uint GetTime() { return time; }
void SetOutput(float4 color) { ocol0 = color; }

#define GetOption(x) (x)
#define OptionEnabled(x) ((x) != 0)
#define OptionDisabled(x) ((x) == 0)

)";

// Vertices 0, 1 and 2 get the coordinates (0, 0), (2, 0) and (0, 2), hence the positions (-1, 1),
// (3, 1) and (-1, -3): one triangle that covers the screen without a vertex buffer. The body of
// main stays open so that a flip can be appended.
constexpr std::string_view COVERING_TRIANGLE = R"(#define id gl_VertexID
#define opos gl_Position
void main() {
  v_tex0 = float3(float((id << 1) & 2), float(id & 2), 0.0f);
  opos = float4(v_tex0.xy * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), 0.0f, 1.0f);
  v_tex0 = float3(src_rect.xy + (src_rect.zw * v_tex0.xy), float(src_layer));
)";

// An option without values, for a default that is missing or does not parse, is one zero: a
// vector of no components is no type the compiler knows.
size_t CountValues(const ConfigurationOption& option)
{
  if (option.type == OptionType::Float)
    return std::max<size_t>(option.floats.values.size(), 1);
  return option.type == OptionType::Integer ? std::max<size_t>(option.integers.values.size(), 1)
                                            : 1;
}

std::string BuildUniformBlockText(const ConfigurationOptions& options)
{
  std::string text(FIXED_UNIFORMS);
  // The fixed part already uses ubo_align_0_, so the first filler here is number 1.
  int fillers = 0;
  for (const auto& [name, option] : options)
  {
    const std::string_view scalar = option.type == OptionType::Float ? "float" : "int";
    const size_t count = CountValues(option);
    text += count == 1 ? fmt::format("  {} {};\n", scalar, name)
                       : fmt::format("  {}{} {};\n", scalar, count, name);
    // Fillers bring an option up to four components. A float3 gets one float after it, which fills
    // the 16 bytes, so the next option starts on a new slot.
    for (size_t i = count; i < ConfigurationOption::MAX_VALUES; ++i)
      text += fmt::format("  {} ubo_align_{}_;\n", scalar, ++fillers);
  }
  return text + "};\n\n";
}

// A geometry shader that may come between the two stages passes its data in a block.
std::string DeclareTexCoord(std::string_view direction)
{
  if (g_backend_info.bSupportsGeometryShaders)
    return fmt::format("VARYING_LOCATION(0) {} VertexData {{\n  float3 v_tex0;\n}};\n", direction);
  return fmt::format("VARYING_LOCATION(0) {} float3 v_tex0;\n", direction);
}

// Vulkan's y axis points down. OpenGL's points up, which leaves a texture upside down.
std::string_view GetVerticalFlip()
{
  if (g_backend_info.api_type == APIType::Vulkan)
    return "  opos.y = -opos.y;\n";
  if (g_backend_info.api_type == APIType::OpenGL)
    return "  if (intermediary_buffer != 0)\n    opos.y = -opos.y;\n";
  return "";
}

template <typename T>
OptionSlot ToSlot(const std::vector<T>& values)
{
  // Components without a value stay zero, and values after the fourth are dropped. Floats keep
  // their bits: 1.0f is stored as 0x3F800000.
  OptionSlot slot = {};
  for (size_t i = 0; i < std::min(values.size(), slot.size()); ++i)
    slot[i] = std::bit_cast<u32>(values[i]);
  return slot;
}

OptionSlot ToSlot(const ConfigurationOption& option)
{
  if (option.type == OptionType::Float)
    return ToSlot(option.floats.values);
  if (option.type == OptionType::Integer)
    return ToSlot(option.integers.values);
  return {option.bool_value};
}
}  // namespace

std::string BuildPostProcessingVertexShader(const ConfigurationOptions& options)
{
  // The doubled brace at the end of the format is an escaped one, and closes main.
  return fmt::format("{}{}{}{}}}\n", BuildUniformBlockText(options), DeclareTexCoord("out"),
                     COVERING_TRIANGLE, GetVerticalFlip());
}

std::string BuildPostProcessingPixelShader(const ConfigurationOptions& options,
                                           std::string_view code)
{
  // The shader's code is an argument, not part of the format string, so its braces are left alone.
  // It comes last because GLSL needs functions declared before they are called.
  return fmt::format("{}{}{}{}{}", BuildUniformBlockText(options), SAMPLERS, DeclareTexCoord("in"),
                     PIXEL_FUNCTIONS, code);
}

void FillUniformBuffer(const PostProcessingUniforms& uniforms, const ConfigurationOptions& options,
                       std::vector<u8>& buffer)
{
  // Two options make 144 + 2 * 16 = 176 bytes, with slots at 144 and 160.
  buffer.resize(sizeof(uniforms) + options.size() * sizeof(OptionSlot));
  std::memcpy(buffer.data(), &uniforms, sizeof(uniforms));

  u8* position = buffer.data() + sizeof(uniforms);
  for (const auto& [name, option] : options)
  {
    const OptionSlot slot = ToSlot(option);
    std::memcpy(position, &slot, sizeof(slot));
    position += sizeof(slot);
  }
}
}  // namespace VideoCommon
