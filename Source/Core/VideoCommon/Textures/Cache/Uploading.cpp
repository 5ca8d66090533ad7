// Fills an entry's texture from guest memory or TMEM, decoding on the GPU or on the CPU.

#include "Common/Logging/Log.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"
#include "VideoCommon/Textures/ArbitraryMipmapDetector.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// The offsets and the stride count elements of the texel buffer.
struct DecodingUniforms
{
  u32 dst_width;
  u32 dst_height;
  u32 src_width;
  u32 src_height;
  // Both offsets are filled in by the upload. The palette's stays 0 for formats without one.
  u32 src_offset = 0;
  u32 src_row_stride;
  u32 palette_offset = 0;
  u32 padding = 0;
};
// The shader reads this block as raw bytes, so the order and size of the fields must match its own
// declaration. The padding rounds seven words up to eight.
static_assert(sizeof(DecodingUniforms) == 32);

// Takes the uniforms by value because the texel buffer upload writes the offsets into them. They
// can therefore be sent only after it. Returns false, with no uniforms sent, if the data does not
// fit.
bool UploadForDecoding(std::span<const u8> texels, TexelBufferFormat format,
                       std::span<const u8> palette, DecodingUniforms uniforms)
{
  const bool fits = palette.empty()
                        ? g_vertex_manager->UploadTexelBuffer(texels, format, &uniforms.src_offset)
                        : g_vertex_manager->UploadTexelBufferPair(
                              texels, format, &uniforms.src_offset, palette, TexelBufferFormat::R16,
                              &uniforms.palette_offset);
  if (fits)
    g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
  return fits;
}

size_t GetDecodedSize(const TextureLevel& level)
{
  // Uses the expanded size, since the decoders write whole blocks even where the level itself ends
  // inside one. Widening the first factor keeps the product from overflowing 32 bits.
  return size_t{level.expanded_width} * level.expanded_height * DECODED_TEXEL_SIZE;
}

// Room for all levels, and for the mipmap detector to work in.
size_t GetDecodeBufferSize(std::span<const TextureLevel> levels)
{
  // For levels of 64x64 and 32x32 at 4 bytes per texel, this is 16384 + 4096 for the pixels and 2
  // * 4096 for the detector.
  size_t size = levels.size() > 1 ? 2 * GetDecodedSize(levels[1]) : 0;
  for (const TextureLevel& level : levels)
    size += GetDecodedSize(level);
  return size;
}

// Such a texture has its alpha and red in one bank and its green and blue in another, so a decoder
// that takes a single run of bytes cannot read it.
bool IsSplitAcrossBanks(const TextureInfo& info)
{
  return info.IsFromTmem() && info.GetFormat() == TextureFormat::RGBA8;
}

void DecodeOnCPU(std::span<u8> pixels, const TextureInfo& info, const TextureLevel& level)
{
  // The odd bank goes with the base level. Further levels take the ordinary path below.
  if (level.level == 0 && IsSplitAcrossBanks(info))
  {
    DecodeRGBA8FromTmem(pixels, level.data, info.GetTmemOddBank(), level.expanded_width,
                        level.expanded_height);
    return;
  }
  DecodeTexture(pixels, level.data, level.expanded_width, level.expanded_height, info.GetFormat(),
                info.GetPalette().data, info.GetPalette().format);
}
}  // namespace

// Decodes level by level, falling back to the CPU for each one that the GPU path declines. The
// entry's texture must already exist with room for these levels.
void TextureCacheBase::DecodeInto(TCacheEntry& entry, const TextureInfo& info)
{
  const bool tries_gpu = MayDecodeOnGPU() && !IsSplitAcrossBanks(info);
  // One buffer serves the whole loop. Each level decoded on the CPU cuts its slice off the front,
  // and what remains at the end is the detector's working space.
  std::span<u8> room = GetDecodeBuffer(GetDecodeBufferSize(info.GetLevels()));
  ArbitraryMipmapDetector detector;

  for (const TextureLevel& level : info.GetLevels())
  {
    if (!level.IsValid())
    {
      LOG_ERROR(Video, "Trying to use an invalid mipmap address {:#010x}", info.GetAddress());
      // An invalid level is skipped without giving up on the others.
      continue;
    }
    if (tries_gpu && DecodeTextureOnGPU(entry, level, info.GetFormat(),
                                        GetBytesPerBlockRow(level.raw_width, info.GetFormat()),
                                        info.GetPalette()))
    {
      continue;
    }

    const std::span<u8> pixels = room.first(GetDecodedSize(level));
    room = room.subspan(pixels.size());
    DecodeOnCPU(pixels, info, level);
    // The rows in the buffer are expanded_width texels long, while the level itself is raw_width
    // wide, so the upload needs both.
    entry.texture->Load(level.level, level.raw_width, level.raw_height, level.expanded_width,
                        pixels);
    // The detector is handed a pointer to the pixels, so slices must not be reused before it has
    // run below.
    detector.AddLevel({level.raw_width, level.raw_height, level.expanded_width, pixels.data()});
  }

  const VideoConfig& config = g_active_video_config;
  // The detector runs only if the setting is on. In that case MayDecodeOnGPU has returned false,
  // so every valid level went through the CPU and was added.
  entry.has_arbitrary_mips =
      config.ArbitraryMipmapDetection &&
      detector.HasArbitraryMipmaps(room, config.ArbitraryMipmapDetectionThreshold);
}

// Passes on has_arbitrary_mips, which DecodeInto sets, so it has to come after that.
void TextureCacheBase::DumpLevels(const TCacheEntry& entry, const TextureInfo& info)
{
  const VideoConfig& config = g_active_video_config;
  const std::string name = info.CalculateTextureName().GetFullName();
  for (u32 level = 0; level < info.GetLevelCount(); ++level)
  {
    if (level == 0 ? config.DumpBaseTextures : config.DumpMipTextures)
      m_texture_dumper.DumpTexture(*entry.texture, name, level, entry.has_arbitrary_mips);
  }
}

// The mipmap detector needs the texels on the CPU.
bool TextureCacheBase::MayDecodeOnGPU()
{
  return g_backend_info.bSupportsGPUTextureDecoding &&
         g_active_video_config.EnableGPUTextureDecoding &&
         !g_active_video_config.ArbitraryMipmapDetection;
}

// Decodes into the shared m_decoding_texture and then copies the result to the wanted level. Each
// check that can return false comes before the dispatch, so the entry's texture is still untouched
// when the caller turns to the CPU.
bool TextureCacheBase::DecodeTextureOnGPU(TCacheEntry& entry, const TextureLevel& level,
                                          TextureFormat format, u32 row_stride,
                                          const TexturePalette& palette)
{
  const Common::Rect rect = entry.texture->GetMipRect(level.level);
  const auto* const info = TextureConversionShader::GetDecodingShaderInfo(format);
  if (!info || !LiesInside(rect, *m_decoding_texture))
    return false;

  // A palette format is part of the choice of shader only for indexed formats. For the others it
  // would mean nothing.
  const AbstractShader* const shader = g_shader_cache->GetDecodingShader(
      format, IsColorIndexed(format) ? std::optional(palette.format) : std::nullopt);
  const DecodingUniforms uniforms = {
      .dst_width = level.raw_width,
      .dst_height = level.raw_height,
      .src_width = level.expanded_width,
      .src_height = level.expanded_height,
      .src_row_stride = row_stride / GetTexelBufferElementSize(info->buffer_format),
  };
  if (!shader || !UploadForDecoding(level.data, info->buffer_format, palette.data, uniforms))
    return false;

  // The groups cover the expanded size, while the copy below takes just the rectangle of the
  // level.
  const auto [groups_x, groups_y] =
      TextureConversionShader::GetDispatchCount(*info, level.expanded_width, level.expanded_height);
  g_gfx->SetComputeImageTexture(0, m_decoding_texture.get(), false, true);
  g_gfx->DispatchComputeShader(shader, info->group_size_x, info->group_size_y, 1, groups_x,
                               groups_y, 1);

  entry.texture->CopyRectangleFromTexture(m_decoding_texture.get(), rect, 0, 0, rect, 0,
                                          level.level);
  entry.texture->FinishedRendering();
  return true;
}
