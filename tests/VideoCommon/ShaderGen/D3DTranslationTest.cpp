// Every kind of shader that the generators make for Direct3D, taken along the back ends' road to
// HLSL and judged by glslang's HLSL front end and by the SPIR-V validator.

#include <optional>
#include <span>
#include <string>

#include "ShaderGenFixture.h"
#include "Support/AlertCapture.h"
#include "Support/GlslCompiler.h"
#include "Support/Process.h"
#include "Support/RandomGXState.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3DCommon/HlslTranslation.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"
#include "VideoCommon/Shaders/GX/UberShaderVertex.h"
#include "VideoCommon/Shaders/GX/VertexShaderGen.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"

namespace
{
using D3DCommon::FeatureLevel;

class D3DTranslation : public ShaderGenTest
{
protected:
  D3DTranslation()
  {
    // What a Direct3D 11 device of the full feature level offers the generators.
    BackendInfo& info = g_backend_info;
    info.api_type = APIType::D3D;
    for (bool* const flag :
         {&info.bSupportsDualSourceBlend, &info.bSupportsPrimitiveRestart,
          &info.bSupportsGeometryShaders, &info.bSupportsEarlyZ, &info.bSupportsBBox,
          &info.bSupportsGSInstancing, &info.bSupportsPaletteConversion, &info.bSupportsClipControl,
          &info.bSupportsSSAA, &info.bSupportsFragmentStoresAndAtomics, &info.bSupportsDepthClamp,
          &info.bSupportsLogicOps, &info.bSupportsGPUTextureDecoding,
          &info.bSupportsCoarseDerivatives, &info.bSupportsTextureQueryLevels,
          &info.bSupportsLodBiasInSampler})
    {
      *flag = true;
    }
  }

  // The text of what failed, or empty when the shader passes both judges.
  std::string Judge(ShaderStage stage, const std::string& glsl,
                    FeatureLevel level = FeatureLevel::Level11_0) const
  {
    const std::optional<SPIRV::CodeVector> spirv = D3DCommon::GetSpirv(stage, glsl);
    if (!spirv)
      return "no SPIR-V for:\n" + glsl;

    const std::string module = m_scratch.Write(
        "shader.spv", std::span(reinterpret_cast<const u8*>(spirv->data()), spirv->size() * 4));
    const Support::ProcessResult validation =
        Support::RunProcess({"spirv-val", "--target-env", "spv1.0", module});
    if (validation.exit_code != 0)
      return "spirv-val: " + validation.output + validation.errors + glsl;

    const std::optional<std::string> hlsl = D3DCommon::GetHLSLFromSPIRV(*spirv, level);
    if (!hlsl)
      return "no HLSL for:\n" + glsl;
    return Support::CompileHlsl({stage, *hlsl}).errors;
  }

private:
  Support::ScratchFolder m_scratch;
};

TEST_F(D3DTranslation, GuestShadersOfRandomStatesBecomeValidHLSL)
{
  for (u32 seed = 0; seed < 24; ++seed)
  {
    g_active_video_config.EnablePixelLighting = seed % 2 != 0;
    g_active_video_config.MSAA = 1 + seed % 3 / 2 * 3;
    g_active_video_config.SSAA = seed % 4 == 3;
    const Support::RandomGXState state = Support::RandomGXState::Make(seed);
    state.StoreInRegisters();

    ShaderHostConfig host = GetShaderHostConfig();
    host.Set(ShaderHostConfig::bbox, seed % 3 == 0);
    PixelShaderUid pixel = GetPixelShaderUid();
    ClearUnusedPixelShaderUidBits(APIType::D3D, host, pixel);
    const VertexShaderUid vertex = GetVertexShaderUid(state.components);

    EXPECT_EQ(Judge(ShaderStage::Vertex,
                    GenerateVertexShaderCode(APIType::D3D, host, *vertex, {}).GetText()),
              "")
        << "seed " << seed;
    EXPECT_EQ(Judge(ShaderStage::Pixel,
                    GeneratePixelShaderCode(APIType::D3D, host, *pixel, {}).GetText()),
              "")
        << "seed " << seed;
  }
}

TEST_F(D3DTranslation, UberShadersBecomeValidHLSL)
{
  for (const bool bounding_box : {false, true})
  {
    ShaderHostConfig host = GetShaderHostConfig();
    host.Set(ShaderHostConfig::bbox, bounding_box);
    UberShader::PixelShaderUid pixel = UberShader::GetPixelUberShaderUid();
    UberShader::ClearUnusedPixelUberShaderUidBits(APIType::D3D, host, pixel);

    EXPECT_EQ(
        Judge(ShaderStage::Vertex,
              UberShader::GenVertexShader(APIType::D3D, host, *UberShader::GetVertexUberShaderUid())
                  .GetText()),
        "");
    EXPECT_EQ(
        Judge(ShaderStage::Pixel, UberShader::GenPixelShader(APIType::D3D, host, *pixel).GetText()),
        "");
  }
}

TEST_F(D3DTranslation, UtilityShadersBecomeValidHLSL)
{
  using namespace FramebufferShaderGen;
  const std::pair<ShaderStage, std::string> shaders[] = {
      {ShaderStage::Vertex, GenerateScreenQuadVertexShader()},
      {ShaderStage::Vertex, GenerateTextureCopyVertexShader()},
      {ShaderStage::Vertex, GenerateClearVertexShader()},
      {ShaderStage::Vertex, GenerateEFBPokeVertexShader()},
      {ShaderStage::Vertex, GenerateImGuiVertexShader()},
      {ShaderStage::Vertex, TextureConverterShaderGen::GenerateVertexShader(APIType::D3D)},
      {ShaderStage::Pixel, GenerateTextureCopyPixelShader()},
      {ShaderStage::Pixel, GenerateColorPixelShader()},
      {ShaderStage::Pixel, GenerateEFBRestorePixelShader()},
      {ShaderStage::Pixel, GenerateResolveColorPixelShader(4)},
      {ShaderStage::Pixel, GenerateResolveDepthPixelShader(4)},
      {ShaderStage::Pixel, GenerateFormatConversionShader(EFBConversionType::RGB8ToRGBA6, 1)},
      {ShaderStage::Pixel, GenerateFormatConversionShader(EFBConversionType::RGB565ToRGB8, 4)},
      {ShaderStage::Pixel,
       GenerateTextureReinterpretShader(TextureFormat::RGB565, TextureFormat::I8)},
      {ShaderStage::Pixel, GenerateImGuiPixelShader(true)},
  };
  for (const auto& [stage, text] : shaders)
    EXPECT_EQ(Judge(stage, text), "");
}

TEST_F(D3DTranslation, TextureEncodersAndDecodersBecomeValidHLSL)
{
  for (const EFBCopyFormat format :
       {EFBCopyFormat::R4, EFBCopyFormat::RA8, EFBCopyFormat::RGB565, EFBCopyFormat::RGB5A3,
        EFBCopyFormat::RGBA8, EFBCopyFormat::GB8, EFBCopyFormat::XFB})
  {
    for (const bool depth : {false, true})
    {
      const EFBCopyToRAMUid to_ram = {.copy_format = format, .depth = depth, .apply_gamma = true};
      EXPECT_EQ(Judge(ShaderStage::Pixel,
                      TextureConversionShader::GenerateEncodingShader(to_ram, APIType::D3D)),
                "")
          << TextureConversionShader::Describe(to_ram);

      const EFBCopyToVRAMUid to_vram =
          TextureConverterShaderGen::GetShaderUid(format, depth, false, true, 2.2f, {});
      EXPECT_EQ(Judge(ShaderStage::Pixel, TextureConverterShaderGen::GeneratePixelShader(*to_vram)),
                "")
          << to_vram->Describe();
    }
  }

  for (const TLUTFormat palette : {TLUTFormat::IA8, TLUTFormat::RGB565, TLUTFormat::RGB5A3})
  {
    EXPECT_EQ(Judge(ShaderStage::Pixel, TextureConversionShader::GeneratePaletteConversionShader(
                                            palette, APIType::D3D)),
              "");
  }
  for (const TextureFormat format : {TextureFormat::I4, TextureFormat::RGB5A3, TextureFormat::RGBA8,
                                     TextureFormat::C8, TextureFormat::CMPR})
  {
    const std::optional<TLUTFormat> palette =
        format == TextureFormat::C8 ? std::optional(TLUTFormat::RGB565) : std::nullopt;
    EXPECT_EQ(Judge(ShaderStage::Compute,
                    TextureConversionShader::GenerateDecodingShader(format, palette)),
              "");
  }
}

TEST_F(D3DTranslation, LowerFeatureLevelsGetTheirShaderModels)
{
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

TEST_F(D3DTranslation, GeometryShadersPassThroughAsTheyAre)
{
  const std::string hlsl = FramebufferShaderGen::GeneratePassthroughGeometryShader(1, 0);
  EXPECT_FALSE(D3DCommon::GetSpirv(ShaderStage::Geometry, hlsl));
  EXPECT_EQ(D3DCommon::ConvertGLSLToHLSL(FeatureLevel::Level11_0, ShaderStage::Geometry, hlsl),
            hlsl);
}

TEST_F(D3DTranslation, WordsThatSpirvCrossRefusesAreAFailedCompile)
{
  Support::AlertCapture alerts;
  EXPECT_FALSE(D3DCommon::GetHLSLFromSPIRV({0x07230203, 0x10000, 0, 1}, FeatureLevel::Level11_0));
  EXPECT_TRUE(alerts.Contains("Failed to translate shader to HLSL"));
}
}  // namespace
