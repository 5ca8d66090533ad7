// Every kind of shader that the generators make for Direct3D, taken along the back ends' road to
// HLSL and judged by glslang's HLSL front end and by the SPIR-V validator.

#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Common/Config/ConfigStore.h"
#include "Core/Config/GraphicsSettings.h"
#include "ShaderGenFixture.h"
#include "Support/AlertCapture.h"
#include "Support/D3DShaders.h"
#include "Support/GlslCompiler.h"
#include "Support/Process.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3DCommon/HlslTranslation.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"

namespace
{
using D3DCommon::FeatureLevel;

// Judge takes a shader from GLSL to SPIR-V, has the module validated, translates it to HLSL and
// compiles that, stopping at the first step that fails. The tests differ in which shaders they
// feed it, and some translate again by themselves because Judge returns messages and not the HLSL.
class D3DTranslation : public ShaderGenTest
{
protected:
  // The capabilities must be set before a test body asks for shaders, as the generators shape
  // their text by them.
  D3DTranslation() { Support::UseD3DCapabilities(); }

  // The text of what failed, or empty when the shader passes both judges.
  std::string Judge(ShaderStage stage, const std::string& glsl,
                    FeatureLevel level = FeatureLevel::Level11_0) const
  {
    // Not const, because the words are changed in place before they are validated and translated.
    std::optional<SPIRV::CodeVector> spirv = D3DCommon::GetSpirv(stage, glsl);
    if (!spirv)
      return "no SPIR-V for:\n" + glsl;

    // The words as SPIRV-Cross is given them.
    D3DCommon::AskForCountsAsUnsigned(*spirv);
    // The validator is a separate program that reads a file. A SPIR-V word has four bytes, hence
    // the size times 4.
    const std::string module = m_scratch.Write(
        "shader.spv", std::span(reinterpret_cast<const u8*>(spirv->data()), spirv->size() * 4));
    const Support::ProcessResult validation =
        Support::RunProcess({"spirv-val", "--target-env", "spv1.0", module});
    if (validation.exit_code != 0)
      return "spirv-val: " + validation.output + validation.errors + glsl;

    const std::optional<std::string> hlsl = D3DCommon::GetHLSLFromSPIRV(*spirv, level);
    if (!hlsl)
      return "no HLSL for:\n" + glsl;
    if (const std::string overloaded = FindOverload(*hlsl); !overloaded.empty())
      return "more than one function is called " + overloaded + ":\n" + *hlsl;
    return Support::CompileHlsl({stage, *hlsl}).errors;
  }

  // Some compilers cannot choose between overloads, so none may be left.
  static std::string FindOverload(const std::string& hlsl)
  {
    // Matches a one-word return type at the start of a line, then a name and an opening bracket,
    // so "int f(" yields f. Indented calls do not match, since the pattern allows no space at the
    // start of the line.
    static const std::regex DEFINITION(R"(^\w+ (\w+)\()",
                                       std::regex::ECMAScript | std::regex::multiline);
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(hlsl.begin(), hlsl.end(), DEFINITION);
         it != std::sregex_iterator(); ++it)
    {
      // insert reports false in second when the name is already in the set, so the first repeated
      // name is returned.
      if (!names.insert((*it)[1]).second)
        return (*it)[1];
    }
    return "";
  }

  void ExpectValidHLSL(const std::vector<Support::GeneratedShader>& shaders) const
  {
    for (const Support::GeneratedShader& shader : shaders)
      EXPECT_EQ(Judge(shader.stage, shader.glsl), "") << shader.name;
  }

private:
  // The same file name serves for every module; that works because each is validated before the
  // next is written.
  Support::ScratchFolder m_scratch;
};

TEST_F(D3DTranslation, GuestShadersOfRandomStatesBecomeValidHLSL)
{
  ExpectValidHLSL(Support::GuestShaders(24));
}

TEST_F(D3DTranslation, GuestShadersWithoutClipDistancesBecomeValidHLSL)
{
  // Replaces the capabilities that the constructor set, and so has to come before the shaders are
  // generated.
  Support::UseD3DCapabilities({.clip_distances = false});
  const std::vector<Support::GeneratedShader> shaders = Support::GuestShaders(4);
  // Valid HLSL alone would not show that the missing capability was heeded, so the text is
  // searched as well.
  for (const Support::GeneratedShader& shader : shaders)
    EXPECT_FALSE(shader.glsl.contains("gl_ClipDistance")) << shader.name;
  ExpectValidHLSL(shaders);
}

TEST_F(D3DTranslation, OverloadsAreNamedApart)
{
  // With the functions' names in the words, as a glslang without the optimizer leaves them.
  InitConfig();
  SetVolatileSetting(Config::Graphics::EnableValidationLayer, true);
  // Two functions share the name f and differ in their parameter, which GLSL allows. Judge fails
  // if both still have one name in the HLSL.
  const std::string glsl = R"(
int f(float x) { return int(x); }
int4 f(float4 x) { return int4(x); }
FRAGMENT_OUTPUT_LOCATION(0) out float4 color;
void main() { color = float4(f(gl_FragCoord.x) + f(gl_FragCoord).y); }
)";
  // EXPECT lets the test go on after a failure, so the configuration layers are cleared in either
  // case.
  EXPECT_EQ(Judge(ShaderStage::Pixel, glsl), "");
  ClearConfigLayers();
}

TEST_F(D3DTranslation, CountsOfLevelsAndSamplesAreWrittenToUnsignedIntegers)
{
  // Each entry declares a texture and defines COUNT as signed arithmetic on a queried count, so
  // the shader below can stay the same for both.
  const char* const queries[] = {
      "SAMPLER_BINDING(0) uniform sampler2DArray tex;\n"
      "#define COUNT (textureQueryLevels(tex) - 1)\n",
      "SAMPLER_BINDING(0) uniform sampler2DMSArray tex;\n"
      "#define COUNT (textureSamples(tex) << 1)\n",
  };
  // Captures the last argument of the call, the variable that receives the count. From
  // "spvTextureSize(tex, 0u, n);" it takes n, and the HLSL must then contain "uint n;". Excluding
  // semicolons keeps the match within one statement.
  static const std::regex WRITTEN(R"(spvTextureSize\([^;]*, (\w+)\);)");
  for (const char* const query : queries)
  {
    // The doubled braces are fmt's escape for single ones; only the first pair is a placeholder.
    const std::string glsl =
        fmt::format("{}FRAGMENT_OUTPUT_LOCATION(0) out float4 color;\n"
                    "void main() {{ color = float4(COUNT, COUNT * 3, 0, 1); }}\n",
                    query);
    EXPECT_EQ(Judge(ShaderStage::Pixel, glsl), "");

    const std::string hlsl =
        D3DCommon::ConvertGLSLToHLSL(FeatureLevel::Level11_0, ShaderStage::Pixel, glsl).value();
    std::smatch written;
    // ASSERT is needed because written[1] is read next and means nothing without a match.
    ASSERT_TRUE(std::regex_search(hlsl, written, WRITTEN)) << hlsl;
    EXPECT_TRUE(hlsl.contains(fmt::format("uint {};", written[1].str()))) << hlsl;
  }
}

TEST_F(D3DTranslation, UberShadersBecomeValidHLSL)
{
  ExpectValidHLSL(Support::UberShaders());
}

// Some compilers copy out every loop of a known count, with all that it calls, and then take many
// seconds over an uber shader's loops over the lights and coordinates.
TEST_F(D3DTranslation, UberShadersKeepTheirLoops)
{
  // The first group takes part only when a [loop] line stands directly above the loop's head. The
  // head is found either way, so a loop without the attribute still matches, with that group
  // unmatched.
  static const std::regex LOOP(R"((\[loop\]\n)?^[ \t]*(for \(|while \(|do$))",
                               std::regex::ECMAScript | std::regex::multiline);
  for (const Support::GeneratedShader& shader : Support::UberShaders(false))
  {
    const std::string hlsl =
        D3DCommon::ConvertGLSLToHLSL(FeatureLevel::Level11_0, shader.stage, shader.glsl).value();
    u32 loops = 0;
    for (auto it = std::sregex_iterator(hlsl.begin(), hlsl.end(), LOOP);
         it != std::sregex_iterator(); ++it, ++loops)
    {
      EXPECT_TRUE((*it)[1].matched) << shader.name << ": " << hlsl.substr(it->position(), 60);
    }
    // Without this, a pattern that no longer fitted the HLSL would find no loops and the test
    // would pass having checked nothing.
    EXPECT_GT(loops, 0u) << shader.name;
  }
}

TEST_F(D3DTranslation, UtilityShadersBecomeValidHLSL)
{
  ExpectValidHLSL(Support::UtilityShaders());
}

TEST_F(D3DTranslation, TextureEncodersAndDecodersBecomeValidHLSL)
{
  ExpectValidHLSL(Support::TextureConversionShaders());
}

TEST_F(D3DTranslation, LowerFeatureLevelsGetTheirShaderModels)
{
  // Compute has a target only from level 11_0 on, and an empty string stands for none. Level 12_1
  // still gets shader model 50, the same as 11_0.
  const struct
  {
    FeatureLevel level;
    u32 shader_model;
    const char* pixel_target;
    const char* compute_target;
  } cases[] = {
      {FeatureLevel::Level10_0, 40, "ps_4_0", ""},
      {FeatureLevel::Level10_1, 41, "ps_4_1", ""},
      {FeatureLevel::Level11_0, 50, "ps_5_0", "cs_5_0"},
      {FeatureLevel::Level12_1, 50, "ps_5_0", "cs_5_0"},
  };
  // Pixel shaders of model 4 cannot write to unordered access views, so the features that rely on
  // such writes are off for all the levels.
  g_backend_info.bSupportsBBox = false;
  g_backend_info.bSupportsFragmentStoresAndAtomics = false;
  for (const auto& level : cases)
  {
    EXPECT_EQ(D3DCommon::GetShaderModel(level.level), level.shader_model);
    EXPECT_EQ(D3DCommon::GetCompileTarget(level.level, ShaderStage::Pixel), level.pixel_target);
    EXPECT_EQ(D3DCommon::GetCompileTarget(level.level, ShaderStage::Compute), level.compute_target);
    EXPECT_EQ(Judge(ShaderStage::Pixel, FramebufferShaderGen::GenerateTextureCopyPixelShader(),
                    level.level),
              "");
  }
  EXPECT_EQ(D3DCommon::GetCompileTarget(FeatureLevel::Level11_0, ShaderStage(4)), "");
}

// The utility programs' geometry shaders are written in HLSL and go to the compiler untouched.
TEST_F(D3DTranslation, GeometryShadersPassThroughAsTheyAre)
{
  for (const auto& [texcoords, colors] : {std::pair{1u, 0u}, std::pair{1u, 1u}})
  {
    const std::string hlsl =
        FramebufferShaderGen::GeneratePassthroughGeometryShader(texcoords, colors);
    // Judge would report the lack of SPIR-V as a failure, so this test makes its own checks: no
    // SPIR-V, the text returned unchanged, and a clean compile.
    EXPECT_FALSE(D3DCommon::GetSpirv(ShaderStage::Geometry, hlsl));
    EXPECT_EQ(D3DCommon::ConvertGLSLToHLSL(FeatureLevel::Level11_0, ShaderStage::Geometry, hlsl),
              hlsl);
    EXPECT_EQ(Support::CompileHlsl({ShaderStage::Geometry, hlsl}).errors, "")
        << texcoords << " texture coordinates, " << colors << " colours";
  }
}

TEST_F(D3DTranslation, WordsThatSpirvCrossRefusesAreAFailedCompile)
{
  // Has to exist before the translation, since it is what collects the alert.
  Support::AlertCapture alerts;
  // A SPIR-V header is five words long, and these four stop short of it.
  EXPECT_FALSE(D3DCommon::GetHLSLFromSPIRV({0x07230203, 0x10000, 0, 1}, FeatureLevel::Level11_0));
  EXPECT_TRUE(alerts.Contains("Failed to translate shader to HLSL"));
}
}  // namespace
