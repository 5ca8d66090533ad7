/*
 * Generates the GLSL of the utility programs and compiles it for a small table of hosts, checking
 * that there are no errors and, for copies, decoders and palettes, that the uniforms lie at fixed
 * byte offsets. What comes out depends on arguments and on global capabilities and settings, so
 * the fixture fills g_backend_info before a test body runs and clears both globals afterwards. The
 * parameterised tests pass their text through Link, which hands back the offsets. The plain tests
 * at the end need no host and check reports, dispatch sizes and the uid of a copy.
 */
#include <gtest/gtest.h>

#include "Support/AlertCapture.h"
#include "Support/GlslCompiler.h"
#include "Support/LogCapture.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"
#include "VideoCommon/VideoConfig.h"

using namespace FramebufferShaderGen;
using namespace TextureConversionShader;
using enum ShaderStage;
using Offsets = std::map<std::string, int>;

namespace
{
// GLSL wants #extension lines ahead of any ordinary code, so Link puts this at the very start of a
// stage's text.
constexpr const char* METAL_PREFIX = R"(
#extension GL_EXT_shader_8bit_storage : require
#extension GL_EXT_shader_16bit_storage : require
#define API_METAL 1
)";

// The values 13 and 14 are left out; 13 serves further down as the format that has to raise an
// alert.
constexpr u32 COPY_FORMATS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};

struct Host
{
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest demands.
  const char* name;
  APIType api;
  bool has_geometry_shaders;
};

class UtilityShaderTest : public testing::TestWithParam<Host>
{
protected:
  UtilityShaderTest()
  {
    // m_api already has its value here although it is declared last, because default member
    // initialisers run before the constructor's body.
    g_backend_info.api_type = m_api;
    g_backend_info.bSupportsGeometryShaders = GetParam().has_geometry_shaders;
    g_backend_info.bSupportsLargePoints = m_api != APIType::D3D;
    g_backend_info.bSupportsReversedDepthRange = m_api == APIType::OpenGL;
  }

  ~UtilityShaderTest() override
  {
    g_backend_info = {};
    g_active_video_config = {};
  }

  // Takes the stages by value, since it edits their text. An error is recorded with EXPECT, so the
  // caller still gets whatever offsets there are and the remaining programs of a loop are tried as
  // well.
  Offsets Link(std::vector<Support::ShaderText> stages) const
  {
    for (Support::ShaderText& stage : stages)
      stage.text.insert(0, m_api == APIType::Metal ? METAL_PREFIX : "");
    Support::CompiledProgram program = Support::CompileGlsl(m_api, stages);
    EXPECT_EQ(program.errors, "");
    return program.uniform_offsets;
  }

  Offsets LinkWithQuad(std::string pixel_program) const
  {
    return Link({{Vertex, GenerateScreenQuadVertexShader()}, {Pixel, std::move(pixel_program)}});
  }

  const APIType m_api = GetParam().api;
};

INSTANTIATE_TEST_SUITE_P(Hosts, UtilityShaderTest,
                         testing::Values(Host{"OpenGL", APIType::OpenGL, true},
                                         Host{"OpenGLWithoutLayers", APIType::OpenGL, false},
                                         Host{"Direct3D", APIType::D3D, true},
                                         Host{"Vulkan", APIType::Vulkan, true},
                                         Host{"Metal", APIType::Metal, false}),
                         [](const auto& test) { return test.param.name; });
}  // namespace

TEST_P(UtilityShaderTest, FixedProgramsLinkAloneAndThroughTheirGeometryProgram)
{
  const struct
  {
    // The two counts describe what passes from the vertex to the pixel program. The geometry
    // program is generated from them, so they must match the pair or the three stages will not
    // link.
    std::string vertex, pixel;
    u32 texcoords, colors;
  } programs[] = {
      {GenerateTextureCopyVertexShader(), GenerateTextureCopyPixelShader(), 1, 0},
      {GenerateTextureCopyVertexShader(), GenerateResolveColorPixelShader(4), 1, 0},
      {GenerateTextureCopyVertexShader(), GenerateResolveDepthPixelShader(4), 1, 0},
      {GenerateScreenQuadVertexShader(), GenerateEFBRestorePixelShader(), 1, 0},
      {GenerateClearVertexShader(), GenerateColorPixelShader(), 0, 1},
      {GenerateEFBPokeVertexShader(), GenerateColorPixelShader(), 0, 1},
      {GenerateImGuiVertexShader(), GenerateImGuiPixelShader(false), 1, 1},
      {GenerateImGuiVertexShader(), GenerateImGuiPixelShader(true), 1, 1},
  };
  for (const auto& [vertex, pixel, texcoords, colors] : programs)
  {
    Link({{Vertex, vertex}, {Pixel, pixel}});
    // Direct3D is left out because Link compiles GLSL, and the geometry program for that API is
    // HLSL.
    if (GetParam().has_geometry_shaders && m_api != APIType::D3D)
    {
      const std::string geometry = GeneratePassthroughGeometryShader(texcoords, colors);
      Link({{Vertex, vertex}, {Geometry, geometry}, {Pixel, pixel}});
    }
  }
}

TEST_P(UtilityShaderTest, ChangesOfFormatCompile)
{
  for (u32 conversion = 0; conversion < 6; ++conversion)
  {
    for (const auto& [samples, supersampled] : {std::pair(1, true), {4, false}, {4, true}})
    {
      // The generator has no argument for supersampling, so the setting must be in place before
      // the call. One sample without supersampling is the combination not tried.
      g_active_video_config.SSAA = supersampled;
      LinkWithQuad(GenerateFormatConversionShader(EFBConversionType(conversion), samples));
    }
  }

  // The formats form a ring in which each is converted to the next: 0 to 1, 1 to 2, and so on to 5
  // to 9, and the last step wraps round from 9 to 0. Every format is thus once a source and once a
  // target.
  constexpr u32 formats[] = {0, 1, 2, 3, 4, 5, 9};
  for (u32 i = 0; i < std::size(formats); ++i)
  {
    LinkWithQuad(GenerateTextureReinterpretShader(
        TextureFormat(formats[i]), TextureFormat(formats[(i + 1) % std::size(formats)])));
  }
}

// Between them, the formats go through every flag and every pixel format of the EFB.
TEST_P(UtilityShaderTest, CopiesCompileAndReadTheUniformsWhereTheTextureCachePutsThem)
{
  // Whole maps are compared, so a uniform that is missing or extra fails the test just as a
  // misplaced one does.
  const Offsets to_ram = {{"PSBlock.position", 0},
                          {"PSBlock.y_scale", 16},
                          {"PSBlock.gamma_rcp", 20},
                          {"PSBlock.clamp_tb", 24},
                          {"PSBlock.filter_coefficients", 32}};
  // The coefficients start at 16 and gamma_rcp at 28, which leaves them 12 bytes. The order
  // differs from that of a copy to RAM, so the two layouts cannot be exchanged.
  const Offsets to_vram = {
      {"PSBlock.src_offset", 0}, {"PSBlock.src_size", 8},  {"PSBlock.filter_coefficients", 16},
      {"PSBlock.gamma_rcp", 28}, {"PSBlock.clamp_tb", 32}, {"PSBlock.pixel_height", 40}};

  u32 variant = 0;
  for (const u32 format : COPY_FORMATS)
  {
    // A pattern and its complement give every flag both values for each format. For variant 11,
    // binary 01011, the first pass sets flags 0, 1 and 3, and the second sets 2 and 4 among the
    // lowest five.
    for (const u32 flags : {variant, ~variant})
    {
      const auto flag = [flags](int bit) { return (flags >> bit & 1) != 0; };
      const EFBCopyToRAMUid ram_uid = {PixelFormat(variant % 5),
                                       EFBCopyFormat(format),
                                       flag(0),
                                       flag(1),
                                       flag(2),
                                       flag(3),
                                       flag(4)};
      EXPECT_EQ(LinkWithQuad(GenerateEncodingShader(ram_uid, m_api)), to_ram) << Describe(ram_uid);

      g_active_video_config.StereoEFBMonoDepth = flag(3);
      const efb_copy_to_vram_uid_data vram_uid = {EFBCopyFormat(format), {flags & 0x7F}};
      EXPECT_EQ(Link({{Vertex, TextureConverterShaderGen::GenerateVertexShader(m_api)},
                      {Pixel, TextureConverterShaderGen::GeneratePixelShader(vram_uid)}}),
                to_vram)
          << vram_uid.Describe();
    }
    // 11 leaves a remainder of 1 when divided by 5, so variant % 5 moves on by one for each copy
    // format and has taken all five values after five of them, while the flag pattern changes too.
    variant += 11;
  }
}

TEST_P(UtilityShaderTest, DecodersCompileAndReadTheUniformsWhereTheTextureCachePutsThem)
{
  const Offsets decoding = {{"UBO.u_dst_size", 0},
                            {"UBO.u_src_size", 8},
                            {"UBO.u_src_offset", 16},
                            {"UBO.u_src_row_stride", 20},
                            {"UBO.u_palette_offset", 24}};
  for (const u32 format : {0, 1, 2, 3, 4, 5, 6, 14, 15})
    EXPECT_EQ(Link({{Compute, GenerateDecodingShader(TextureFormat(format), {})}}), decoding);

  // Each palette format is tried with the three indexed texture formats in a compute shader, and
  // then once in the pixel shader that converts palettes, which has a smaller uniform block of its
  // own.
  for (const TLUTFormat palette : {TLUTFormat::IA8, TLUTFormat::RGB565, TLUTFormat::RGB5A3})
  {
    for (const TextureFormat format : {TextureFormat::C4, TextureFormat::C8, TextureFormat::C14X2})
      EXPECT_EQ(Link({{Compute, GenerateDecodingShader(format, palette)}}), decoding);
    EXPECT_EQ(LinkWithQuad(GeneratePaletteConversionShader(palette, m_api)),
              (Offsets{{"PSBlock.multiplier", 0}, {"PSBlock.texel_buffer_offset", 4}}));
  }
}

TEST(UtilityShaders, FormatsWithoutAProgramAreReported)
{
  const Support::LogCapture log;
  EXPECT_EQ(GenerateDecodingShader(TextureFormat(7), {}), "");
  EXPECT_EQ(GenerateDecodingShader(TextureFormat::C8, TLUTFormat(3)), "");
  // The first call fails on its source format and the second on its target, so the log must hold
  // one message of each kind.
  EXPECT_EQ(GenerateTextureReinterpretShader(TextureFormat::RGBA8, TextureFormat::I8), "");
  EXPECT_EQ(GenerateTextureReinterpretShader(TextureFormat::I8, TextureFormat::CMPR), "");
  EXPECT_TRUE(log.Contains("From format RGBA8") && log.Contains("To format CMPR"));

  const Support::AlertCapture alerts;
  // The returned text is ignored here; what counts is the alert, which names the generator.
  GenerateEncodingShader({.copy_format = EFBCopyFormat(13)}, APIType::Vulkan);
  EXPECT_TRUE(alerts.Contains("(GenerateEncodingShader)"));
}

TEST(UtilityShaders, DispatchesCoverTheTexture)
{
  const auto groups = [](TextureFormat format, u32 width, u32 height) {
    return GetDispatchCount(*GetDecodingShaderInfo(format), width, height);
  };
  // RGB565 is divided along both axes, 12 by 4 texels giving 2 by 1 groups. CMPR comes out as a
  // single row: 24 by 16 is 384 texels, so 6 groups stand for 64 texels each.
  EXPECT_EQ(groups(TextureFormat::RGB565, 12, 4), std::pair(2u, 1u));
  EXPECT_EQ(groups(TextureFormat::CMPR, 24, 16), std::pair(6u, 1u));
}

TEST(UtilityShaders, TheUidOfACopyFollowsItsFilterAndTheEFB)
{
  using TextureConverterShaderGen::GetShaderUid;
  bpmem.pe_control = {{u32(PixelFormat::RGBA6_Z24)}};
  g_active_video_config.ForceTrueColor = true;
  // With true colour forced, the RGB565 asked for turns into XFB. The outer coefficient 1 makes
  // all the coefficients needed, and 1 + 127 = 128 counts as able to overflow, whereas the sum of
  // 127 further down does not. The gamma of 2.2 sets the last flag, and 1.0 leaves it clear.
  EXPECT_EQ(GetShaderUid(EFBCopyFormat::RGB565, false, true, false, 2.2f, {1, 127, 0})->Describe(),
            "dst_format: XFB, efb_has_alpha: 1, is_depth_copy: 0, is_intensity: 1, "
            "scale_by_half: 0, all_copy_filter_coefs_needed: 1, copy_filter_can_overflow: 1, "
            "apply_gamma: 1");

  bpmem.pe_control = {};
  g_active_video_config.ForceTrueColor = false;
  const auto plain = GetShaderUid(EFBCopyFormat::RGB565, false, false, false, 1.0f, {0, 127, 0});
  EXPECT_EQ(plain->dst_format, EFBCopyFormat::RGB565);
  EXPECT_EQ(plain->flags.hex, 0u);
  // A plain TEST has no fixture to restore the globals, so the settings are put back by hand.
  g_active_video_config = {};
}
