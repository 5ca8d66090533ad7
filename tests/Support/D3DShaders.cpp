/*
 * Generates the source text of many shaders for Direct3D, each with a name and a stage, and packs
 * raw instructions into a bytecode container. UseD3DCapabilities sets the global back-end
 * information, so it belongs before the generators. The guest shaders come from numbered states,
 * the others from fixed lists of formats and options. GuestShaders also writes the global video
 * settings and the emulated registers and does not put them back.
 */
#include "Support/D3DShaders.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "Support/RandomGXState.h"
#include "VideoBackends/D3DCommon/ShaderBytecode.h"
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
// Overwrites only the API and the capabilities named here; other fields of the global information
// keep their values.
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
  // These three follow what the compiler can take instead of being switched on for all, so one
  // without geometry shaders is not offered any.
  info.bSupportsDepthClamp = compiler.clip_distances;
  info.bSupportsGeometryShaders = compiler.geometry_shaders;
  info.bSupportsSSAA = compiler.sample_shading;
}

// Gives three shaders for each seed from 0 up to but not including states: vertex, pixel, and a
// vertex shader that expands lines or points. Zero states give an empty list and leave the
// settings alone.
std::vector<GeneratedShader> GuestShaders(u32 states)
{
  std::vector<GeneratedShader> shaders;
  for (u32 seed = 0; seed < states; ++seed)
  {
    // The options below repeat with periods of 2, 3 and 4, so their pattern starts again after 12
    // states.
    g_active_video_config.EnablePixelLighting = seed % 2 != 0;
    // Worked out from left to right: a remainder of 0 or 1 gives one sample, and a remainder of 2
    // gives 1 + 1 * 3 = 4.
    g_active_video_config.MSAA = 1 + seed % 3 / 2 * 3;
    // Supersampling only with multisampling, as in state 2.
    g_active_video_config.SSAA = seed % 4 == 2;
    // Textures sampled by hand, and of the host's own size in every fourth state.
    g_active_video_config.FastTextureSampling = seed % 4 < 2;
    g_active_video_config.HiresTextures = seed % 4 == 3;
    // The registers must be filled before the pixel shader's UID is made below, as that call is
    // handed no state and can only read what is stored globally.
    const RandomGXState state = RandomGXState::Make(seed);
    state.StoreInRegisters();

    ShaderHostConfig host = GetShaderHostConfig();
    // The bounding box is set by hand in every third state, whatever the host configuration said.
    host.Set(ShaderHostConfig::bbox, seed % 3 == 0);
    PixelShaderUid pixel = GetPixelShaderUid();
    // Comes after the bounding box is set, because the trimming depends on the host configuration,
    // and before the generator reads the UID.
    ClearUnusedPixelShaderUidBits(APIType::D3D, host, pixel);
    const VertexShaderUid vertex = GetVertexShaderUid(state.components);

    shaders.push_back({fmt::format("vertex shader of state {}", seed), ShaderStage::Vertex,
                       GenerateVertexShaderCode(APIType::D3D, host, *vertex, {}).GetText()});
    shaders.push_back({fmt::format("pixel shader of state {}", seed), ShaderStage::Pixel,
                       GeneratePixelShaderCode(APIType::D3D, host, *pixel, {}).GetText()});

    // Where the compiler takes no geometry shaders, the vertex shader draws lines and points.
    VertexShaderUid expanding = vertex;
    // Changes a copy, so the plain vertex UID stays as it was. Even states draw lines and odd ones
    // points, so it takes two states to see both.
    expanding->SetExpansion(seed % 2 != 0 ? VSExpand::Point : VSExpand::Line);
    shaders.push_back({fmt::format("vertex shader of state {} drawing {}", seed,
                                   seed % 2 != 0 ? "points" : "lines"),
                       ShaderStage::Vertex,
                       GenerateVertexShaderCode(APIType::D3D, host, *expanding, {}).GetText()});
  }
  return shaders;
}

// Gives a vertex and a pixel shader without the bounding box and, if asked, the same pair with it:
// two or four in all.
std::vector<GeneratedShader> UberShaders(bool bounding_box_too)
{
  std::vector<GeneratedShader> shaders;
  for (const bool bounding_box : {false, true})
  {
    // The plain pair comes first in the loop, so stopping here leaves just that one.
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
  // Some names stand twice, such as "texture copy" and "ImGui", once for each stage; a shader is
  // told apart by name and stage together.
  std::vector<GeneratedShader> shaders = {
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
      {"ImGui to a linear target", Pixel, GenerateImGuiPixelShader(true)},
      {"ImGui", Pixel, GenerateImGuiPixelShader(false)},
  };

  // Walks the conversions by number and includes the last one named here. A conversion added after
  // it would be left out until this bound is moved.
  for (u32 conversion = 0; conversion <= u32(EFBConversionType::RGB565ToRGBA6); ++conversion)
  {
    for (const u32 samples : {1u, 4u})
    {
      shaders.push_back({fmt::format("{} at {} samples", EFBConversionType(conversion), samples),
                         Pixel,
                         GenerateFormatConversionShader(EFBConversionType(conversion), samples)});
    }
  }

  // Every pair of the formats whose texels the reinterpretation packs and unpacks.
  constexpr TextureFormat REINTERPRETED[] = {TextureFormat::I4,     TextureFormat::I8,
                                             TextureFormat::IA4,    TextureFormat::IA8,
                                             TextureFormat::RGB565, TextureFormat::RGB5A3};
  // Six formats each way give 36 shaders, among them each format read as itself.
  for (const TextureFormat from : REINTERPRETED)
  {
    for (const TextureFormat to : REINTERPRETED)
    {
      shaders.push_back(
          {fmt::format("{} as {}", from, to), Pixel, GenerateTextureReinterpretShader(from, to)});
    }
  }
  return shaders;
}

// Gives 77 shaders: two for each of the 28 pairs of copy format and depth, 3 palette conversions
// and 18 decoders.
std::vector<GeneratedShader> TextureConversionShaders()
{
  constexpr EFBCopyFormat COPY_FORMATS[] = {
      EFBCopyFormat::R4,     EFBCopyFormat::R8Alt,  EFBCopyFormat::RA4,   EFBCopyFormat::RA8,
      EFBCopyFormat::RGB565, EFBCopyFormat::RGB5A3, EFBCopyFormat::RGBA8, EFBCopyFormat::A8,
      EFBCopyFormat::R8,     EFBCopyFormat::G8,     EFBCopyFormat::B8,    EFBCopyFormat::RG8,
      EFBCopyFormat::GB8,    EFBCopyFormat::XFB};
  constexpr PixelFormat EFB_FORMATS[] = {PixelFormat::RGB8_Z24, PixelFormat::RGBA6_Z24,
                                         PixelFormat::RGB565_Z16};
  // Each way of the copy filter, and each EFB format, turns up with colour and with depth.
  constexpr CopyFilterRows FILTERS[] = {{0, 64, 0}, {21, 22, 21}, {0, 127, 63}};

  std::vector<GeneratedShader> shaders;
  // Numbers the pairs of format and depth from 0 to 27. The remainders of this number choose the
  // other options, which avoids generating every combination.
  u32 variant = 0;
  for (const EFBCopyFormat format : COPY_FORMATS)
  {
    for (const bool depth : {false, true})
    {
      // The period of 3 does not divide evenly into the colour and depth turns: variant 0 takes
      // the first filter with colour and variant 3 takes it with depth.
      const CopyFilterRows& filter = FILTERS[variant % 3];
      const EFBCopyToRAMUid to_ram = {.efb_format = EFB_FORMATS[variant % 3],
                                      .copy_format = format,
                                      .depth = depth,
                                      .yuv = variant % 2 != 0,
                                      .all_copy_filter_coefs_needed =
                                          AreAllCopyFilterCoefsNeeded(filter),
                                      .copy_filter_can_overflow = CanCopyFilterOverflow(filter),
                                      .apply_gamma = variant % 4 < 2};
      shaders.push_back({TextureConversionShader::Describe(to_ram), ShaderStage::Pixel,
                         TextureConversionShader::GenerateEncodingShader(to_ram, APIType::D3D)});

      // Gets the same format, depth, filter and gamma choice as the copy to RAM above. Gamma is
      // 2.2 for variants 0 and 1, then 1.0 for 2 and 3, so it changes from one copy format to the
      // next.
      const EFBCopyToVRAMUid to_vram = TextureConverterShaderGen::GetShaderUid(
          format, depth, variant % 2 != 0, variant % 4 < 2, variant % 4 < 2 ? 2.2f : 1.0f, filter);
      shaders.push_back({to_vram->Describe(), ShaderStage::Pixel,
                         TextureConverterShaderGen::GeneratePixelShader(*to_vram)});
      // Must advance once per pair, after both shaders are made, or the two would be given
      // different options.
      ++variant;
    }
  }

  for (const TLUTFormat palette : {TLUTFormat::IA8, TLUTFormat::RGB565, TLUTFormat::RGB5A3})
  {
    shaders.push_back(
        {fmt::format("palette conversion {}", palette), ShaderStage::Pixel,
         TextureConversionShader::GeneratePaletteConversionShader(palette, APIType::D3D)});
  }

  // Every format that the GPU decodes, those with a palette in each palette format.
  for (const TextureFormat format :
       {TextureFormat::I4, TextureFormat::I8, TextureFormat::IA4, TextureFormat::IA8,
        TextureFormat::RGB565, TextureFormat::RGB5A3, TextureFormat::RGBA8, TextureFormat::C4,
        TextureFormat::C8, TextureFormat::C14X2, TextureFormat::CMPR, TextureFormat::XFB})
  {
    // Only these three formats get a decoder per palette format. They make 9 decoders, and the
    // other nine formats make one each.
    const bool has_palette = format == TextureFormat::C4 || format == TextureFormat::C8 ||
                             format == TextureFormat::C14X2;
    // A format without a palette still needs one pass, so its list holds a single empty optional;
    // an empty list would skip the format.
    for (const std::optional<TLUTFormat> palette :
         has_palette ? std::vector<std::optional<TLUTFormat>>{TLUTFormat::IA8, TLUTFormat::RGB565,
                                                              TLUTFormat::RGB5A3}
                     : std::vector<std::optional<TLUTFormat>>{std::nullopt})
    {
      shaders.push_back({fmt::format("decoder of {}{}", format,
                                     palette ? fmt::format(" with {} palette", *palette) : ""),
                         ShaderStage::Compute,
                         TextureConversionShader::GenerateDecodingShader(format, palette)});
    }
  }
  return shaders;
}

// Wraps the instruction words, unchanged, in a DXBC container with a single SHEX chunk, marked as
// a vertex program of shader model 5.0. The caller supplies complete instructions, as nothing is
// added after them.
std::vector<u8> Bytecode::Container(std::span<const u32> instructions)
{
  constexpr u32 VERTEX_PROGRAM_5_0 = 0x1'0050, CONTAINER_VERSION = 1, ONE_CHUNK = 1;
  constexpr u32 HEADER_WORDS = 9, CHUNK_HEADER_WORDS = 2, PROGRAM_HEADER_WORDS = 2;
  // Copies the four letters in memory order, without the closing zero, so they stand in the file
  // as written. The array type lets in only literals of four letters.
  const auto tag = [](const char(&name)[5]) {
    u32 word;
    std::memcpy(&word, name, sizeof(word));
    return word;
  };

  // Three instruction words, for example, make a program of 2 + 3 = 5 words and a container of 9 +
  // 2 + 5 = 16 words, or 64 bytes.
  const u32 program_words = PROGRAM_HEADER_WORDS + u32(instructions.size());
  const u32 total_words = HEADER_WORDS + CHUNK_HEADER_WORDS + program_words;
  // The four zeros keep the checksum's place. The sizes differ in unit and extent: the total and
  // the chunk size are in bytes, and the latter leaves out the chunk's own header, while the last
  // word counts the program in words, including its two header words. The chunk starts at byte 36,
  // straight after the header.
  std::vector<u32> words = {tag("DXBC"),
                            0,
                            0,
                            0,
                            0,
                            CONTAINER_VERSION,
                            total_words * 4,
                            ONE_CHUNK,
                            HEADER_WORDS * 4,
                            tag("SHEX"),
                            program_words * 4,
                            VERTEX_PROGRAM_5_0,
                            program_words};
  words.insert(words.end(), instructions.begin(), instructions.end());
  std::vector<u8> bytes(words.size() * sizeof(u32));
  std::memcpy(bytes.data(), words.data(), bytes.size());
  constexpr size_t CHECKSUM_OFFSET = 4;
  // Has to come last, since the checksum is taken over the finished container; a byte changed
  // afterwards would no longer match it. It goes in behind the four-byte tag, over the zeros.
  std::ranges::copy(D3DCommon::ContainerChecksum(bytes), bytes.begin() + CHECKSUM_OFFSET);
  return bytes;
}
}  // namespace Support
