#include "Support/D3DShaders.h"

#include <optional>

#include <fmt/format.h>

#include "Support/RandomGXState.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"
#include "VideoCommon/Shaders/GX/UberShaderVertex.h"
#include "VideoCommon/Shaders/GX/VertexShaderGen.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"
#include "VideoCommon/VideoConfig.h"

namespace Support
{
void UseD3DCapabilities(CompilerSupport compiler)
{
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::D3D;
  for (bool* const flag : {&info.bSupportsDualSourceBlend, &info.bSupportsPrimitiveRestart,
                           &info.bSupportsEarlyZ, &info.bSupportsBBox, &info.bSupportsGSInstancing,
                           &info.bSupportsPaletteConversion, &info.bSupportsClipControl,
                           &info.bSupportsFragmentStoresAndAtomics, &info.bSupportsLogicOps,
                           &info.bSupportsGPUTextureDecoding, &info.bSupportsCoarseDerivatives,
                           &info.bSupportsTextureQueryLevels, &info.bSupportsLodBiasInSampler})
  {
    *flag = true;
  }
  info.bSupportsDepthClamp = compiler.clip_distances;
  info.bSupportsGeometryShaders = compiler.geometry_shaders;
  info.bSupportsSSAA = compiler.sample_shading;
}

std::vector<GeneratedShader> GuestShaders(u32 states)
{
  std::vector<GeneratedShader> shaders;
  for (u32 seed = 0; seed < states; ++seed)
  {
    g_active_video_config.EnablePixelLighting = seed % 2 != 0;
    g_active_video_config.MSAA = 1 + seed % 3 / 2 * 3;
    // Supersampling only with multisampling, as in state 2.
    g_active_video_config.SSAA = seed % 4 == 2;
    // Textures sampled by hand, and of the host's own size in every fourth state.
    g_active_video_config.FastTextureSampling = seed % 4 < 2;
    g_active_video_config.HiresTextures = seed % 4 == 3;
    const RandomGXState state = RandomGXState::Make(seed);
    state.StoreInRegisters();

    ShaderHostConfig host = GetShaderHostConfig();
    host.Set(ShaderHostConfig::bbox, seed % 3 == 0);
    PixelShaderUid pixel = GetPixelShaderUid();
    ClearUnusedPixelShaderUidBits(APIType::D3D, host, pixel);
    const VertexShaderUid vertex = GetVertexShaderUid(state.components);

    shaders.push_back({fmt::format("vertex shader of state {}", seed), ShaderStage::Vertex,
                       GenerateVertexShaderCode(APIType::D3D, host, *vertex, {}).GetText()});
    shaders.push_back({fmt::format("pixel shader of state {}", seed), ShaderStage::Pixel,
                       GeneratePixelShaderCode(APIType::D3D, host, *pixel, {}).GetText()});
  }
  return shaders;
}

std::vector<GeneratedShader> UberShaders(bool bounding_box_too)
{
  std::vector<GeneratedShader> shaders;
  for (const bool bounding_box : {false, true})
  {
    if (bounding_box && !bounding_box_too)
      break;
    ShaderHostConfig host = GetShaderHostConfig();
    host.Set(ShaderHostConfig::bbox, bounding_box);
    UberShader::PixelShaderUid pixel = UberShader::GetPixelUberShaderUid();
    UberShader::ClearUnusedPixelUberShaderUidBits(APIType::D3D, host, pixel);

    const char* const with = bounding_box ? " with the bounding box" : "";
    shaders.push_back(
        {fmt::format("vertex uber shader{}", with), ShaderStage::Vertex,
         UberShader::GenVertexShader(APIType::D3D, host, *UberShader::GetVertexUberShaderUid())
             .GetText()});
    shaders.push_back({fmt::format("pixel uber shader{}", with), ShaderStage::Pixel,
                       UberShader::GenPixelShader(APIType::D3D, host, *pixel).GetText()});
  }
  return shaders;
}

std::vector<GeneratedShader> UtilityShaders()
{
  using namespace FramebufferShaderGen;
  using enum ShaderStage;
  return {
      {"screen quad", Vertex, GenerateScreenQuadVertexShader()},
      {"texture copy", Vertex, GenerateTextureCopyVertexShader()},
      {"clear", Vertex, GenerateClearVertexShader()},
      {"EFB poke", Vertex, GenerateEFBPokeVertexShader()},
      {"ImGui", Vertex, GenerateImGuiVertexShader()},
      {"texture converter", Vertex, TextureConverterShaderGen::GenerateVertexShader(APIType::D3D)},
      {"texture copy", Pixel, GenerateTextureCopyPixelShader()},
      {"colour", Pixel, GenerateColorPixelShader()},
      {"EFB restore", Pixel, GenerateEFBRestorePixelShader()},
      {"colour resolve", Pixel, GenerateResolveColorPixelShader(4)},
      {"depth resolve", Pixel, GenerateResolveDepthPixelShader(4)},
      {"RGB8 to RGBA6", Pixel, GenerateFormatConversionShader(EFBConversionType::RGB8ToRGBA6, 1)},
      {"RGB565 to RGB8 multisampled", Pixel,
       GenerateFormatConversionShader(EFBConversionType::RGB565ToRGB8, 4)},
      {"RGB565 as I8", Pixel,
       GenerateTextureReinterpretShader(TextureFormat::RGB565, TextureFormat::I8)},
      {"ImGui", Pixel, GenerateImGuiPixelShader(true)},
  };
}

std::vector<GeneratedShader> TextureConversionShaders()
{
  std::vector<GeneratedShader> shaders;
  for (const EFBCopyFormat format :
       {EFBCopyFormat::R4, EFBCopyFormat::RA8, EFBCopyFormat::RGB565, EFBCopyFormat::RGB5A3,
        EFBCopyFormat::RGBA8, EFBCopyFormat::GB8, EFBCopyFormat::XFB})
  {
    for (const bool depth : {false, true})
    {
      const EFBCopyToRAMUid to_ram = {.copy_format = format, .depth = depth, .apply_gamma = true};
      shaders.push_back({TextureConversionShader::Describe(to_ram), ShaderStage::Pixel,
                         TextureConversionShader::GenerateEncodingShader(to_ram, APIType::D3D)});

      const EFBCopyToVRAMUid to_vram =
          TextureConverterShaderGen::GetShaderUid(format, depth, false, true, 2.2f, {});
      shaders.push_back({to_vram->Describe(), ShaderStage::Pixel,
                         TextureConverterShaderGen::GeneratePixelShader(*to_vram)});
    }
  }

  for (const TLUTFormat palette : {TLUTFormat::IA8, TLUTFormat::RGB565, TLUTFormat::RGB5A3})
  {
    shaders.push_back(
        {fmt::format("palette conversion {}", u32(palette)), ShaderStage::Pixel,
         TextureConversionShader::GeneratePaletteConversionShader(palette, APIType::D3D)});
  }
  for (const TextureFormat format : {TextureFormat::I4, TextureFormat::RGB5A3, TextureFormat::RGBA8,
                                     TextureFormat::C8, TextureFormat::CMPR})
  {
    const std::optional<TLUTFormat> palette =
        format == TextureFormat::C8 ? std::optional(TLUTFormat::RGB565) : std::nullopt;
    shaders.push_back({fmt::format("decoder of texture format {}", u32(format)),
                       ShaderStage::Compute,
                       TextureConversionShader::GenerateDecodingShader(format, palette)});
  }
  return shaders;
}
}  // namespace Support
