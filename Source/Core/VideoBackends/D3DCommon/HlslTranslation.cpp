#include "VideoBackends/D3DCommon/HlslTranslation.h"

#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <spirv_hlsl.hpp>

#include "Common/Alert.h"

namespace D3DCommon
{
namespace
{
constexpr std::string_view HLSL_TO_GLSL_FUNCTIONS = R"(
// hlsl to glsl function translation
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define uint2 uvec2
#define uint3 uvec3
#define uint4 uvec4
#define int2 ivec2
#define int3 ivec3
#define int4 ivec4
#define frac fract
#define lerp mix

#define API_D3D 1
)";

// Constant buffers start at register 0 although the generators count them from 1. Storage buffers
// share their registers with the render targets, which take the first ones.
constexpr std::string_view GRAPHICS_BINDINGS = R"(// Target GLSL 4.5.
#version 450 core
#extension GL_ARB_shading_language_include : enable
#define ATTRIBUTE_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION_INDEXED(x, y) layout(location = x, index = y)
#define UBO_BINDING(packing, x) layout(packing, binding = (x - 1))
#define SAMPLER_BINDING(x) layout(binding = x)
#define TEXEL_BUFFER_BINDING(x) layout(binding = x)
#define SSBO_BINDING(x) layout(binding = (x + 2))
#define VARYING_LOCATION(x) layout(location = x)
#define FORCE_EARLY_Z layout(early_fragment_tests) in
)";

constexpr std::string_view COMPUTE_BINDINGS = R"(// Target GLSL 4.5.
#version 450 core
// All resources are packed into one descriptor set for compute.
#define UBO_BINDING(packing, x) layout(packing, binding = (x - 1))
#define SAMPLER_BINDING(x) layout(binding = x)
#define TEXEL_BUFFER_BINDING(x) layout(binding = x)
#define IMAGE_BINDING(format, x) layout(format, binding = x)
)";

class Translator final : public spirv_cross::CompilerHLSL
{
public:
  using CompilerHLSL::CompilerHLSL;

  // Some compilers cannot choose between overloads that one call reaches both as it stands and by
  // widening a scalar, such as iround(float) and iround(float4) for a float, and refuse the shader.
  // Each overload is given a name of its own.
  void NameOverloadsApart()
  {
    std::map<std::string, std::vector<u32>> functions;
    ir.for_each_typed_id<spirv_cross::SPIRFunction>([&](u32 id, const spirv_cross::SPIRFunction&) {
      // glslang's names carry the parameters' types after the bracket.
      const std::string& name = get_name(id);
      functions[name.substr(0, name.find('('))].push_back(id);
    });
    for (const auto& [name, ids] : functions)
    {
      if (name.empty() || ids.size() < 2)
        continue;
      for (size_t i = 0; i < ids.size(); ++i)
        set_name(ids[i], fmt::format("{}_{}", name, i));
    }
  }

  // A compiler that unrolls every loop of a known count copies an uber shader's loops over the
  // eight lights and texture coordinates, with all that they call, and some then take many seconds
  // over the copies. Each loop is marked to stay a loop, which changes nothing that it computes.
  void KeepLoopsRolled()
  {
    ir.for_each_typed_id<spirv_cross::SPIRBlock>([](u32, spirv_cross::SPIRBlock& block) {
      if (block.merge == spirv_cross::SPIRBlock::MergeLoop)
        block.hint = spirv_cross::SPIRBlock::HintDontUnroll;
    });
  }
};

constexpr size_t HEADER_WORDS = 5;
constexpr size_t BOUND_WORD = 3;

constexpr u32 FirstWord(spv::Op op, u32 word_count)
{
  return word_count << spv::WordCountShift | u32(op);
}

bool IsCountQuery(spv::Op op)
{
  return op == spv::OpImageQueryLevels || op == spv::OpImageQuerySamples;
}

std::string WithHeader(std::string_view bindings, std::string_view source)
{
  std::string text;
  text.reserve(bindings.size() + HLSL_TO_GLSL_FUNCTIONS.size() + source.size());
  text.append(bindings).append(HLSL_TO_GLSL_FUNCTIONS).append(source);
  return text;
}
}  // namespace

void AskForCountsAsUnsigned(SPIRV::CodeVector& words)
{
  if (words.size() < HEADER_WORDS)
    return;

  // The 32-bit integer types, and whether a count is asked for as a signed one.
  std::optional<u32> signed_int, unsigned_int;
  bool needs_change = false;
  for (size_t at = HEADER_WORDS; at < words.size();)
  {
    const u32 word_count = words[at] >> spv::WordCountShift;
    // Broken words are left for SPIRV-Cross to refuse.
    if (word_count == 0 || word_count > words.size() - at)
      return;
    const auto op = spv::Op(words[at] & spv::OpCodeMask);
    if (op == spv::OpTypeInt && word_count == 4 && words[at + 2] == 32)
      (words[at + 3] != 0 ? signed_int : unsigned_int) = words[at + 1];
    else if (IsCountQuery(op) && word_count == 4 && words[at + 1] == signed_int)
      needs_change = true;
    at += word_count;
  }
  if (!needs_change)
    return;

  u32 bound = words[BOUND_WORD];
  const bool adds_unsigned_int = !unsigned_int;
  if (adds_unsigned_int)
    unsigned_int = bound++;

  SPIRV::CodeVector changed(words.begin(), words.begin() + HEADER_WORDS);
  changed.reserve(words.size() + words.size() / 16 + 4);
  for (size_t at = HEADER_WORDS; at < words.size();)
  {
    const u32 word_count = words[at] >> spv::WordCountShift;
    const auto op = spv::Op(words[at] & spv::OpCodeMask);
    if (IsCountQuery(op) && word_count == 4 && words[at + 1] == signed_int)
    {
      const u32 result = words[at + 2], image = words[at + 3], count = bound++;
      changed.insert(changed.end(), {FirstWord(op, 4), *unsigned_int, count, image});
      changed.insert(changed.end(), {FirstWord(spv::OpBitcast, 4), *signed_int, result, count});
    }
    else
    {
      changed.insert(changed.end(), words.begin() + at, words.begin() + at + word_count);
      if (op == spv::OpTypeInt && words[at + 1] == signed_int && adds_unsigned_int)
        changed.insert(changed.end(), {FirstWord(spv::OpTypeInt, 4), *unsigned_int, 32, 0});
    }
    at += word_count;
  }
  changed[BOUND_WORD] = bound;
  words = std::move(changed);
}

u32 GetShaderModel(FeatureLevel level)
{
  switch (level)
  {
  case FeatureLevel::Level10_0:
    return 40;
  case FeatureLevel::Level10_1:
    return 41;
  default:
    return 50;
  }
}

std::string_view GetCompileTarget(FeatureLevel level, ShaderStage stage)
{
  struct Targets
  {
    std::string_view level_10_0, level_10_1, others;
  };
  static constexpr Targets TARGETS[] = {
      {"vs_4_0", "vs_4_1", "vs_5_0"},
      {"gs_4_0", "gs_4_1", "gs_5_0"},
      {"ps_4_0", "ps_4_1", "ps_5_0"},
      {"", "", "cs_5_0"},
  };
  if (u32(stage) >= std::size(TARGETS))
    return "";
  const Targets& targets = TARGETS[u32(stage)];
  switch (level)
  {
  case FeatureLevel::Level10_0:
    return targets.level_10_0;
  case FeatureLevel::Level10_1:
    return targets.level_10_1;
  default:
    return targets.others;
  }
}

std::optional<SPIRV::CodeVector> GetSpirv(ShaderStage stage, std::string_view source,
                                          VideoCommon::ShaderIncluder* includer)
{
  using enum SPIRV::Version;
  switch (stage)
  {
  case ShaderStage::Vertex:
    return SPIRV::CompileVertexShader(WithHeader(GRAPHICS_BINDINGS, source), APIType::D3D, V1_0,
                                      includer);
  case ShaderStage::Pixel:
    return SPIRV::CompileFragmentShader(WithHeader(GRAPHICS_BINDINGS, source), APIType::D3D, V1_0,
                                        includer);
  case ShaderStage::Compute:
    return SPIRV::CompileComputeShader(WithHeader(COMPUTE_BINDINGS, source), APIType::D3D, V1_0,
                                       includer);
  default:
    return std::nullopt;
  }
}

std::optional<std::string> GetHLSLFromSPIRV(SPIRV::CodeVector spirv, FeatureLevel level)
{
  // SPIRV-Cross reports what it cannot translate by throwing.
  try
  {
    AskForCountsAsUnsigned(spirv);
    Translator translator(std::move(spirv));
    spirv_cross::CompilerHLSL::Options options;
    options.shader_model = GetShaderModel(level);
    translator.set_hlsl_options(options);
    translator.NameOverloadsApart();
    translator.KeepLoopsRolled();
    return translator.compile();
  }
  catch (const std::exception& error)
  {
    ALERT_WARNING("Failed to translate shader to HLSL: {}", error.what());
    return std::nullopt;
  }
}

std::optional<std::string> ConvertGLSLToHLSL(FeatureLevel level, ShaderStage stage,
                                             std::string_view source,
                                             VideoCommon::ShaderIncluder* includer)
{
  if (stage == ShaderStage::Geometry)
    return std::string(source);

  std::optional<SPIRV::CodeVector> spirv = GetSpirv(stage, source, includer);
  if (!spirv)
    return std::nullopt;
  return GetHLSLFromSPIRV(std::move(*spirv), level);
}
}  // namespace D3DCommon
