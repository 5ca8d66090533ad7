/*
 * Tests post-processing from the option block in a shader file to the draws that result. Shader
 * files go into the fixture's folder, PostProcessingConfiguration parses them, and Link compiles
 * the generated vertex and pixel shaders with glslang to learn where each uniform lies. Those
 * offsets are then used to read back the bytes that FillUniformBuffer wrote, so the shader text
 * and the C++ layout check each other. The later tests run whole blits on a recording back end and
 * compare its draws. Files and settings have to be in place before LoadShader or Initialize reads
 * them.
 */
#include "VideoCommon/PostProcessing/PostProcessing.h"

#include <map>

#include <glslang/Public/ResourceLimits.h>
#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/PostProcessing/PostProcessingShaders.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace VideoCommon
{
namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using PostProcessingTest = VideoTest;

// The option block mixes plain entries with odd ones. The tests expect four options from it: the
// name before any section creates none, the fifth value of tint is dropped, the second shift
// section replaces the 9, and the word in MaxValue ends that list after 7.
constexpr std::string_view SHADER_WITH_OPTIONS = R"(/*
[configuration]
OptionName = before_any_section
[OptionRangeFloat]
OptionName = tint
DefaultValue = 0.5,0.25,1,2,3
[OptionBool]
OptionName = invert
DefaultValue = true
[OptionRangeInteger]
OptionName = shift
DefaultValue = 9
[OptionRangeInteger]
# OptionName = commented_out
OptionName = "shift"
DefaultValue = 0x10,-2,3
MaxValue = 7,bad,8
[OptionRangeFloat]
OptionName = zoom
DefaultValue = 1.5,2.5
[/configuration]
*/
void main()
{
  float4 color = SampleOffset(int2(1, 0)) + SampleLayer(shift.z) + SampleLocation(zoom);
  SetOutput(OptionEnabled(invert) ? GetOption(tint) - color : color * float(GetTime()));
}
)";

// What a back end puts before every shader.
constexpr std::string_view PRELUDE = R"(#version 450
#extension GL_GOOGLE_include_directive : enable
#define UBO_BINDING(packing, n) layout(packing, binding = n)
#define SAMPLER_BINDING(n) layout(binding = 8 + n)
#define VARYING_LOCATION(n) layout(location = n)
#define FRAGMENT_OUTPUT_LOCATION(n) layout(location = n)
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define int2 ivec2
#define int3 ivec3
#define int4 ivec4
)";

// Compiles and links the program, and gives the offset of each uniform.
std::map<std::string, int> Link(const ConfigurationOptions& options, std::string_view code,
                                ShaderIncluder* includer = nullptr)
{
  // glslang has to be initialised before the first parse; the static local does this once, on the
  // first call.
  [[maybe_unused]] static const bool initialized = glslang::InitializeProcess();
  glslang::TShader vertex(EShLangVertex), pixel(EShLangFragment);
  glslang::TShader::ForbidIncluder no_includes;
  // Declared after the shaders so that it is destroyed before them, since a linked program refers
  // to the shaders added to it.
  glslang::TProgram program;
  for (const auto& [shader, text] :
       {std::pair{&vertex, BuildPostProcessingVertexShader(options)},
        std::pair{&pixel, BuildPostProcessingPixelShader(options, code)}})
  {
    // setStrings takes no lengths here and keeps the pointers, so both texts must end in a null
    // and live until parse returns. PRELUDE.data() qualifies because it views a whole string
    // literal.
    const char* const strings[] = {PRELUDE.data(), text.c_str()};
    shader->setStrings(strings, 2);
    // The two includers have different types, so the cast to their base gives the conditional a
    // common type. Without an includer of its own, a shader that uses #include fails to parse.
    EXPECT_TRUE(shader->parse(GetDefaultResources(), 450, false, EShMsgDefault,
                              includer ? *includer : (glslang::TShader::Includer&)no_includes))
        << shader->getInfoLog();
    program.addShader(shader);
  }

  std::map<std::string, int> offsets;
  // With this flag, block members that the shader never reads are reported too. If linking or
  // reflection fails the map stays empty, which the check below turns into a test failure.
  if (program.link(EShMsgDefault) && program.buildReflection(EShReflectionAllBlockVariables))
  {
    for (int i = 0; i < program.getNumUniformVariables(); ++i)
      offsets[program.getUniform(i).name] = program.getUniform(i).offset;
  }
  EXPECT_FALSE(offsets.empty()) << program.getInfoLog();
  return offsets;
}

TEST_F(PostProcessingTest, OptionsComeFromTheShaderThenFromTheSettings)
{
  m_folder.Write("Shaders/fancy.glsl", SHADER_WITH_OPTIONS);
  PostProcessingConfiguration config;
  config.LoadShader("fancy");
  // This refers to the configuration's own options, so the checks below see the result of each
  // later LoadShader without asking again.
  const ConfigurationOptions& options = config.GetOptions();
  ASSERT_EQ(options.size(), 4u);
  EXPECT_TRUE(options.at("invert").bool_value);
  EXPECT_THAT(options.at("tint").floats.values, ElementsAre(0.5f, 0.25f, 1.0f, 2.0f));
  EXPECT_THAT(options.at("shift").integers.values, ElementsAre(16, -2, 3));
  EXPECT_THAT(options.at("shift").integers.max_values, ElementsAre(7));

  // The section name is the shader's name followed by "-options". Of the six tint values the first
  // four are taken, while "1,oops" is rejected as a whole: shift keeps the shader's 16, -2, 3 and
  // does not become 1.
  m_folder.Write("Config/Corvane.ini",
                 "[fancy-options]\ninvert = False\ntint = 6,5,4,3,2,1\nshift = 1,oops\n");
  config.LoadShader("fancy");
  EXPECT_FALSE(options.at("invert").bool_value);
  EXPECT_THAT(options.at("tint").floats.values, ElementsAre(6.0f, 5.0f, 4.0f, 3.0f));
  EXPECT_THAT(options.at("shift").integers.values, ElementsAre(16, -2, 3));

  // In this mode the shader is looked for in the Anaglyph subfolder. Nothing is there yet, so both
  // the name and the options from the previous load must be cleared.
  g_video_config.StereoMode = StereoMode::Anaglyph;
  config.LoadShader("fancy");
  EXPECT_EQ(config.GetShaderName(), "");
  EXPECT_TRUE(options.empty());

  // The configuration block is never closed, so the shader loads under its name but yields no
  // options.
  m_folder.Write("Shaders/Anaglyph/fancy.glsl", "[configuration]\n[OptionBool]\nOptionName = a\n");
  config.LoadShader("fancy");
  EXPECT_EQ(config.GetShaderName(), "fancy");
  EXPECT_TRUE(options.empty());
}

TEST_F(PostProcessingTest, ACompilerFindsEachUniformWhereItIsWritten)
{
  m_folder.Write("Shaders/fancy.glsl", SHADER_WITH_OPTIONS);
  PostProcessingConfiguration config;
  config.LoadShader("fancy");
  std::map<std::string, int> offsets = Link(config.GetOptions(), config.GetShaderCode());

  RecordedDraw draw;
  // The values 7 to 10 all differ, so two fields that changed places would be noticed. src_rect =
  // {7} sets its first component and leaves the rest zero.
  FillUniformBuffer({.src_rect = {7}, .time = 8, .game_gamma = 9, .hdr_sdr_white_nits = 10},
                    config.GetOptions(), draw.uniforms);
  EXPECT_EQ(draw.Uniform<float>(offsets["src_rect"]), 7);
  EXPECT_EQ(draw.Uniform<u32>(offsets["time"]), 8u);
  EXPECT_EQ(draw.Uniform<float>(offsets["game_gamma"]), 9);
  EXPECT_EQ(draw.Uniform<float>(offsets["hdr_sdr_white_nits"]), 10);
  EXPECT_EQ(draw.Uniform<s32>(offsets["invert"]), 1);
  EXPECT_THAT((draw.Uniform<std::array<s32, 3>>(offsets["shift"])), ElementsAre(16, -2, 3));
  EXPECT_THAT((draw.Uniform<std::array<float, 4>>(offsets["tint"])), ElementsAre(0.5, 0.25, 1, 2));
  EXPECT_THAT((draw.Uniform<std::array<float, 2>>(offsets["zoom"])), ElementsAre(1.5, 2.5));
}

TEST_F(PostProcessingTest, AnOptionWithoutAValueIsZero)
{
  // strength has no DefaultValue and the one for steps is not a number. Both must still get their
  // place in the buffer, holding zero, or the offsets that the compiler reports would no longer
  // match the data.
  m_folder.Write("Shaders/bare.glsl", R"(/*
[configuration]
[OptionRangeFloat]
OptionName = strength
MinValue = 0
[OptionRangeInteger]
OptionName = steps
DefaultValue = many
[OptionBool]
OptionName = after
DefaultValue = true
[/configuration]
*/
void main() { SetOutput(Sample() * GetOption(strength) + float(GetOption(steps))); }
)");
  PostProcessingConfiguration config;
  config.LoadShader("bare");
  std::map<std::string, int> offsets = Link(config.GetOptions(), config.GetShaderCode());

  RecordedDraw draw;
  FillUniformBuffer({}, config.GetOptions(), draw.uniforms);
  EXPECT_EQ(draw.Uniform<s32>(offsets["after"]), 1);
  EXPECT_EQ(draw.Uniform<float>(offsets["strength"]), 0.0f);
  EXPECT_EQ(draw.Uniform<s32>(offsets["steps"]), 0);
  // The file declares strength before steps, yet steps comes first in the buffer, and its single
  // value takes up 16 bytes there.
  EXPECT_EQ(offsets["steps"] + 16, offsets["strength"]);
}

TEST_F(PostProcessingTest, TheShippedShaderCompilesForEveryKindOfDevice)
{
  const std::optional<std::string> code = FindPostProcessingShader("default_pre_post_process");
  ASSERT_TRUE(code);
  for (const APIType api : {APIType::OpenGL, APIType::D3D, APIType::Vulkan})
  {
    for (const bool geometry_shaders : {false, true})
    {
      // The generated source depends on these fields, so they are set before Link builds it.
      // Assigning the whole structure also resets every other capability to its default.
      g_backend_info = {.api_type = api, .bSupportsGeometryShaders = geometry_shaders};
      EXPECT_TRUE(Link({}, *code).contains("resampling_method"));
    }
  }
}

TEST_F(PostProcessingTest, AFileMayIncludeItselfWhileItIsBeingRead)
{
  // The first reading defines SEEN and then includes the same file, which now takes the #else
  // branch and supplies Inner. The includer therefore has to deliver the file a second time while
  // the first result is still in use.
  m_folder.Write("Shaders/twice.glsl", R"(#ifndef SEEN
#define SEEN
#include "twice.glsl"
void main() { SetOutput(Inner()); }
#else
float4 Inner() { return Sample(); }
#endif
)");
  ShaderIncluder includer(File::GetUserPath(UserPathIndex::ShadersDir), "");
  EXPECT_TRUE(Link({}, "#include \"twice.glsl\"\n", &includer).contains("src_rect"));
}

TEST_F(PostProcessingTest, IncludesCannotLeaveTheKnownFolders)
{
  const std::string outside = m_folder.Path();
  // User2 begins with the same letters as User, so comparing paths as bare text prefixes, without
  // the separator, would wrongly admit near.txt.
  for (const char* path : {"secret.txt", "User2/near.txt", "User/shared.txt",
                           "User/Shaders/local.txt", "System/system.txt"})
  {
    // Each file contains its own path, so the text that comes back tells which file was opened.
    m_folder.Write(path, path);
  }
  File::SetUserPath(UserPathIndex::RootDir, outside + "User/");

  ShaderIncluder includer(outside + "User/Shaders/", outside + "System/");
  const auto text = [](const ShaderIncluder::IncludeResult* result) {
    return std::string(result ? result->headerData : "not found");
  };
  // What counts is where a path ends up, not how it is written: ".." and backslashes are accepted
  // as long as the result lies in the user or system folder. A bare system.txt is not found as a
  // local include, although includeSystem finds it below.
  const std::pair<std::string, const char*> cases[] = {
      {"local.txt", "User/Shaders/local.txt"},
      {"..\\shared.txt", "User/shared.txt"},
      {"../../System/system.txt", "System/system.txt"},
      {"system.txt", "not found"},
      {"../../secret.txt", "not found"},
      {"../../User2/near.txt", "not found"},
      {outside + "secret.txt", "not found"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(text(includer.includeLocal(name.c_str(), "", 1)), expected) << name;
  EXPECT_EQ(text(includer.includeSystem("system.txt", "", 1)), "System/system.txt");
}

// Sums up a draw as, for example, "Default into 600x400x2 format 3 first". The first word of the
// pixel shader's name tells the two kinds of pass apart, and " first" is added when the uniform
// intermediary_buffer is not zero.
std::string Describe(const RecordedDraw& draw)
{
  return fmt::format(
      "{} into {}x{}x{} format {}{}", draw.pixel_shader.substr(0, draw.pixel_shader.find(' ')),
      draw.target.width, draw.target.height, draw.target.layers,
      u32(draw.pipeline.framebuffer_state.ColorTextureFormat()),
      draw.Uniform<s32>(offsetof(PostProcessingUniforms, intermediary_buffer)) ? " first" : "");
}

TEST_F(PostProcessingTest, ThePassesFollowTheSettings)
{
  constexpr auto BILINEAR = OutputResamplingMode(1);
  // One pass is enough unless a user shader meets colour correction or resampling; then a default
  // pass fills a 16-bit float intermediate first. That texture has the two layers of the source.
  // With colour correction alone it has the size of the source rectangle, 620 - 20 by 440 - 40, or
  // 600x400; with resampling it has that of the target rectangle, 1120 - 160 by 720, or 960x720.
  const struct
  {
    VideoConfig config;
    std::vector<std::string> passes;
    AbstractTextureFormat window = AbstractTextureFormat::BGRA8;
  } cases[] = {
      {{}, {"User into 1280x720x1 format 1"}},
      {{}, {"Default into 1280x720x1 format 3"}, AbstractTextureFormat::RGBA16F},
      {{.CorrectGamma = true}, {"Default into 1280x720x1 format 1"}},
      {{.PostProcessingShader = "fancy"}, {"User into 1280x720x1 format 1"}},
      {{.PostProcessingShader = "fancy", .CorrectColorSpace = true},
       {"Default into 600x400x2 format 3 first", "User into 1280x720x1 format 1"}},
      {{.OutputResampling = BILINEAR, .PostProcessingShader = "fancy"},
       {"Default into 960x720x2 format 3 first", "User into 1280x720x1 format 1"}},
  };
  m_folder.Write("Shaders/fancy.glsl", SHADER_WITH_OPTIONS);
  for (const auto& c : cases)
  {
    RecordingGfx& gfx = StartWithWindow(c.window);
    g_active_video_config = c.config;
    {
      // The blit has to notice that the window's format is another.
      PostProcessing post_processing;
      ASSERT_TRUE(post_processing.Initialize(AbstractTextureFormat::RGBA8));
      const MemoryTexture xfb({640, 480, 1, 2});
      gfx.BindBackbuffer({});
      post_processing.BlitFromTexture({160, 0, 1120, 720}, {20, 40, 620, 440}, &xfb);

      std::vector<std::string> passes;
      std::ranges::transform(gfx.draws, std::back_inserter(passes), Describe);
      EXPECT_EQ(passes, c.passes);
      // A single pass reads the source picture directly; after two passes the last one must read
      // the intermediate texture instead.
      EXPECT_EQ(gfx.draws.back().texture == &xfb, passes.size() == 1);
      EXPECT_EQ(gfx.draws.back().scissor, (Common::Rect{160, 0, 1120, 720}));
      // The target rectangle is only 960 wide, but this uniform holds the width of the whole
      // window.
      EXPECT_EQ(
          gfx.draws.back().Uniform<float>(offsetof(PostProcessingUniforms, target_resolution)),
          1280);
    }
    // The inner scope has already destroyed the post-processor and the texture, so neither
    // outlives the back end.
    Stop();
  }
}

TEST_F(PostProcessingTest, ABrokenShaderGivesWayToAPlainCopy)
{
  RecordingGfx& gfx = StartWithWindow();
  // The option block stays valid and only the appended #error makes compilation fail.
  m_folder.Write("Shaders/broken.glsl", std::string(SHADER_WITH_OPTIONS) + "#error\n");
  g_active_video_config.PostProcessingShader = "broken";

  // Must exist before Initialize, which compiles the shader and raises the alert.
  Support::AlertCapture alerts;
  PostProcessing post_processing;
  ASSERT_TRUE(post_processing.Initialize(AbstractTextureFormat::RGBA8));
  EXPECT_THAT(alerts.Texts(), ElementsAre(HasSubstr("post-processing shader broken")));

  const MemoryTexture xfb({640, 480});
  gfx.BindBackbuffer({});
  post_processing.BlitFromTexture({0, 0, 640, 480}, xfb.GetRect(), &xfb);
  ASSERT_EQ(gfx.draws.size(), 1u);
  EXPECT_EQ(gfx.draws[0].pixel_shader, "Default user post-processing pixel shader");
  // The four options of the broken shader must be gone as well: the buffer holds the fixed
  // uniforms and nothing after them.
  EXPECT_EQ(gfx.draws[0].uniforms.size(), sizeof(PostProcessingUniforms));
}
}  // namespace
}  // namespace VideoCommon
