// Makes copies that exist only on the host GPU serve textures of another format or extent.

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Textures/Cache/Placement.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
// Laid out as the shader reads it, and padded to a multiple of 16 bytes, as uniform blocks are.
struct PaletteUniforms
{
  // Turns an intensity back into an index.
  float multiplier;
  // Filled in by the upload of the palette, which must therefore come before the upload of the
  // uniforms.
  u32 texel_buffer_offset = 0;
  std::array<u32, 2> padding = {};
};
static_assert(sizeof(PaletteUniforms) == 16);

// Picks the copies that have yet to be laid over the target. One that is linked to it has been
// drawn already. The strides must agree, or the rows of the two would not line up in memory.
bool IsNewCopyInside(const TCacheEntry& copy, TCacheEntry& target)
{
  return copy.IsCopy() && !copy.references.contains(&target) &&
         copy.Overlaps(target.address, target.size_in_bytes) &&
         copy.memory_stride == target.BytesPerRow();
}
}  // namespace

// Makes an empty render target with the host size and layers of the source, and the source's
// address and hashes, so that it stands for the same guest memory. It enters none of the cache's
// maps here; that is left to the caller. Null if allocation fails.
TCacheEntryPtr TextureCacheBase::AllocateConversionOf(const TCacheEntry& source)
{
  TextureConfig config = source.texture->GetConfig();
  config.levels = 1;
  config.flags |= TextureConfig::RENDER_TARGET;
  const TCacheEntryPtr entry = AllocateCacheEntry(config);
  if (!entry)
    return nullptr;

  entry->address = source.address;
  entry->size_in_bytes = source.size_in_bytes;
  entry->base_hash = source.base_hash;
  entry->hash = source.hash;
  entry->format = source.format;
  entry->native_width = source.native_width;
  entry->native_height = source.native_height;
  entry->native_levels = 1;
  // Not the true stride, which keeps a conversion from being taken for a copy in its own right.
  entry->memory_stride = source.native_width;
  entry->may_have_overlapping_copies = source.may_have_overlapping_copies;
  return entry;
}

// Draws the source with its intensities looked up in the palette. The result holds colours but
// keeps the format of the source, and the source is left as it was.
TCacheEntryPtr TextureCacheBase::ApplyPalette(const TCacheEntry& source,
                                              const TexturePalette& palette)
{
  const AbstractPipeline* const pipeline =
      g_shader_cache->GetPaletteConversionPipeline(palette.format);
  if (!pipeline)
  {
    LOG_ERROR(Video, "Failed to get conversion pipeline for format {}", palette.format);
    return nullptr;
  }
  const TCacheEntryPtr entry = AllocateConversionOf(source);
  if (!entry)
    return nullptr;

  const size_t entries = source.format.texture_format == TextureFormat::I4 ? 16 : 256;
  // At two bytes for each colour this is 32 or 512 bytes, or less if the palette is shorter.
  const auto colors = palette.data.first(std::min(entries * sizeof(u16), palette.data.size()));
  // 15 or 255. A four-bit index 5 is sampled as 5/15, and times 15 gives 5 again.
  PaletteUniforms uniforms{float(entries - 1)};

  g_gfx->BeginUtilityDrawing();
  if (!g_vertex_manager->UploadTexelBuffer(colors, TexelBufferFormat::R16,
                                           &uniforms.texel_buffer_offset))
  {
    LOG_ERROR(Video, "Texel buffer upload of {} bytes failed", colors.size());
    // Utility drawing has begun by now, so this way out must end it too.
    g_gfx->EndUtilityDrawing();
    return nullptr;
  }
  g_vertex_manager->UploadUtilityUniforms(&uniforms, sizeof(uniforms));
  DrawOver(*entry->framebuffer, entry->texture->GetRect(), pipeline,
           {.texture = source.texture.get(), .stage = 1});
  g_gfx->EndUtilityDrawing();
  entry->texture->FinishedRendering();
  return entry;
}

// Draws the source through a shader that reads its texels as those of another format. Unlike the
// result of ApplyPalette, the new entry carries the new format.
TCacheEntryPtr TextureCacheBase::ReinterpretEntry(const TCacheEntry& source, TextureFormat format)
{
  const TextureFormat source_format = source.format.texture_format;
  const AbstractPipeline* const pipeline =
      g_shader_cache->GetReinterpretPipeline(source_format, format);
  if (!pipeline)
  {
    LOG_ERROR(Video, "Failed to obtain texture reinterpreting pipeline from format {} to {}",
              source_format, format);
    return nullptr;
  }
  const TCacheEntryPtr entry = AllocateConversionOf(source);
  if (!entry)
    return nullptr;

  entry->format = {format};
  // Age and kind come from the source as well; AllocateConversionOf leaves these out.
  entry->force_full_hash = source.force_full_hash;
  entry->last_used_frame = source.last_used_frame;
  entry->is_efb_copy = source.is_efb_copy;

  g_gfx->BeginUtilityDrawing();
  DrawOver(*entry->framebuffer, entry->texture->GetRect(), pipeline, {source.texture.get()});
  g_gfx->EndUtilityDrawing();
  entry->texture->FinishedRendering();
  return entry;
}

// Lays over a texture the copies that were made into its memory. False if it cannot be changed.
bool TextureCacheBase::ApplyPartialUpdates(TCacheEntry& target, const TexturePalette& palette)
{
  // Taking the mark down means that the search runs once after new copies have come;
  // InvalidateOverwritten puts it up again. Copies themselves are not patched.
  if (!std::exchange(target.may_have_overlapping_copies, false) || target.IsCopy())
    return true;
  if (target.IsLocked())
  {
    ALERT_WARNING("TextureCache: PartialTextureUpdates of locked textures is not implemented");
    return false;
  }

  const auto nearby = FindOverlappingTextures(target.address, target.size_in_bytes);
  for (Position it = nearby.begin(); it != nearby.end();)
  {
    TCacheEntry& copy = *it->second;
    if (IsNewCopyInside(copy, target))
    {
      // The game has written over this copy since, so its picture no longer belongs in the target.
      if (!copy.MatchesGuestMemory())
      {
        it = InvalidateTexture(it);
        continue;
      }
      UpdateFromCopy(target, copy, palette);
    }
    ++it;
  }
  return true;
}

void TextureCacheBase::UpdateFromCopy(TCacheEntry& target, TCacheEntry& copy,
                                      const TexturePalette& palette)
{
  // There are three ways from here: a compatible format is drawn as it is, or through the palette
  // if the target is indexed, and an incompatible one is reinterpreted. Where none applies, the
  // target stays as it is.
  const TextureFormat format = target.format.texture_format;
  const bool is_compatible = AreFormatsCompatible(copy.format.texture_format, format);
  if (!is_compatible && !CanReinterpret(copy.format.texture_format, format))
    return;

  TCacheEntryPtr converted;
  if (!is_compatible)
  {
    // Should this fail, the picture in the wrong format is still better than the placeholder.
    converted = ReinterpretEntry(copy, format);
    // A reinterpreted copy can serve later lookups at this address. One with a palette applied
    // fits that palette alone, and is gone when this function ends.
    if (converted)
      m_entries_by_address.emplace(converted->address, converted);
  }
  else if (IsColorIndexed(format))
  {
    converted = ApplyPalette(copy, palette);
    // Bare indices would show as wrong colours, so here nothing is drawn. The copy stays unlinked
    // and remains a candidate for a later pass.
    if (!converted)
      return;
  }

  if (PlaceCopy(target, converted ? *converted : copy))
  {
    // Links the copy itself, not its conversion, because IsNewCopyInside asks about the copy.
    copy.LinkWith(target);
    copy.last_used_frame = UNSTAMPED_FRAME;
  }
}

bool TextureCacheBase::PlaceCopy(TCacheEntry& target, TCacheEntry& copy)
{
  std::optional<Placement> place = PlaceInTexture(target, copy);
  if (!place)
    return false;

  // The places are in native texels. If either side is scaled, both are brought to the EFB's scale
  // and the places with them: at scale 3, a copy 8 texels from the edge lies 24 host texels from
  // it.
  if (target.IsScaled() || copy.IsScaled())
  {
    ScaleEntryToEFB(target);
    ScaleEntryToEFB(copy);
    place = {g_framebuffer_manager->ConvertEFBRectangle(place->source),
             g_framebuffer_manager->ConvertEFBRectangle(place->destination)};
  }
  // Checked after scaling, against the textures as they are now. A mod may have given a copy a
  // host size that does not follow from its native one.
  if (!LiesInside(place->source, *copy.texture) || !LiesInside(place->destination, *target.texture))
    return false;

  CopyLayers(*target.texture, place->destination, *copy.texture, place->source);
  return true;
}
