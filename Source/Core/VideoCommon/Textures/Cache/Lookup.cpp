// Finds the entry for a texture, by its address and then by its contents, or makes one.

#include <algorithm>

#include "Common/Hash.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/System.h"
#include "VideoCommon/Assets/CustomTextureData.h"
#include "VideoCommon/Assets/TextureAssetUtils.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Resources/TextureDataResource.h"
#include "VideoCommon/Textures/HiresTextures.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/VideoConfig.h"

// The state of one GetTexture call. The constructor hashes the guest's data once, FindByAddress
// fills the last three fields, and the later steps read them. It refers to the TextureInfo without
// copying it, so that must outlive the lookup.
struct TextureCacheBase::Lookup
{
  Lookup(const TextureInfo& info, u32 samples)
      : info(info), format{info.GetFormat(), info.GetPalette().format}
  {
    const std::span<const u8> texels = info.GetBaseLevel().data;
    const std::span<const u8> palette = info.GetPalette().data;
    base_hash = full_hash = GetHash64(texels.data(), u32(texels.size()), samples);
    // base_hash covers the texels alone and full_hash the palette too, so one image under two
    // palettes shares the first but not the second. Without a palette they are equal.
    if (info.HasPalette())
      full_hash ^= GetHash64(palette.data(), u32(palette.size()), samples);
    // Each sample covers 8 bytes, and 0 samples stands for hashing everything. With 128 samples,
    // data of up to 1024 bytes counts as fully hashed; 2048 bytes does not.
    is_fully_hashed =
        samples == 0 || std::max(texels.size(), palette.size()) <= samples * sizeof(u64);
  }

  bool HasSizeOf(const TCacheEntry& entry) const
  {
    const TextureLevel& base = info.GetBaseLevel();
    return entry.native_width == base.raw_width && entry.native_height == base.raw_height;
  }

  // An entry with more levels than asked for will do, but one with fewer will not. The format
  // compared includes that of the palette.
  bool IsShownBy(const TCacheEntry& entry) const
  {
    return entry.hash == full_hash && entry.format == format &&
           entry.native_levels >= info.GetLevelCount() && HasSizeOf(entry);
  }

  // The copy must cover the texture exactly, with no gaps between its rows in memory and no other
  // copies that may overlap it. FindByAddress passes over a copy that fails this, without removing
  // it.
  bool IsFilledBy(const TCacheEntry& copy) const
  {
    return HasSizeOf(copy) && copy.memory_stride == copy.BytesPerRow() &&
           !copy.may_have_overlapping_copies;
  }

  bool NeedsPalettePass() const
  {
    return info.HasPalette() && g_backend_info.bSupportsPaletteConversion;
  }

  // A copy's hash is compared with base_hash because the palette is no part of the copied picture.
  // With a palette the copy is of use only if the host can apply that palette in a pass of its
  // own.
  bool CanUse(const TCacheEntry& copy) const
  {
    return (copy.hash == base_hash && (!info.HasPalette() || NeedsPalettePass())) ||
           Core::System::GetInstance().GetFifoPlayer().IsPlayingLegacyLog();
  }

  // A game may cycle one image through several palettes, so those entries are all kept.
  void ConsiderEvicting(Position position)
  {
    const TCacheEntry& entry = *position->second;
    if (entry.IsCopy() || entry.last_used_frame == UNSTAMPED_FRAME ||
        (info.HasPalette() && entry.base_hash == base_hash))
    {
      return;
    }
    // Keeps the entry unused for longest; of entries from the same frame, the first one found
    // stays.
    if (!to_evict || entry.last_used_frame < (*to_evict)->second->last_used_frame)
      to_evict = position;
  }

  const TextureInfo& info;
  TextureAndPaletteFormat format;
  u64 base_hash;
  u64 full_hash;
  // Only then do equal hashes mean equal textures at any address.
  bool is_fully_hashed;

  // Copies that match in memory but need a conversion first. If several qualify, the last one
  // found is used.
  TCacheEntryPtr copy_to_reinterpret;
  TCacheEntryPtr copy_awaiting_palette;
  std::optional<Position> to_evict;
};

TCacheEntryPtr TextureCacheBase::GetTexture(const TextureInfo& info)
{
  if (!info.IsDataValid() || (info.HasPalette() && !IsValidTLUTFormat(info.GetPalette().format)))
    return nullptr;

  Lookup lookup(info, u32(g_active_video_config.SafeTextureCacheColorSamples));
  // The order runs from cheap to costly: an entry as it is, a converted copy, the same contents at
  // another address, and last a fresh decode. A conversion that yields null is not an error; the
  // search just goes on.
  if (TCacheEntryPtr entry = FindByAddress(lookup))
    return entry;
  if (TCacheEntryPtr entry = ConvertFoundCopy(lookup))
  {
    m_entries_by_address.emplace(entry->address, entry);
    return entry;
  }
  if (TCacheEntryPtr entry = FindByHash(lookup))
    return entry;

  // Reached only when nothing could be reused. Removing one old entry here keeps a game that keeps
  // rewriting the same address from piling up an entry for each picture.
  if (lookup.to_evict)
    InvalidateTexture(*lookup.to_evict);
  return CreateTextureEntry(lookup);
}

TCacheEntryPtr TextureCacheBase::FindByAddress(Lookup& lookup)
{
  auto [it, end] = m_entries_by_address.equal_range(lookup.info.GetAddress());
  while (it != end)
  {
    const TCacheEntryPtr& entry = it->second;
    if (!entry->is_efb_copy)
    {
      // The match is tested first, so that partial updates are applied only to an entry that shows
      // this texture. One that cannot be brought up to date becomes a candidate for eviction like
      // the rest.
      if (lookup.IsShownBy(*entry) && BringUpToDate(*entry, lookup.info))
        return entry;
      lookup.ConsiderEvicting(it);
    }
    else if (lookup.IsFilledBy(*entry))
    {
      if (!lookup.CanUse(*entry))
      {
        // InvalidateTexture gives the position to carry on from, so the increment at the end of
        // the loop must be skipped.
        it = InvalidateTexture(it);
        continue;
      }

      const TextureFormat copy_format = entry->format.texture_format;
      const bool is_compatible = AreFormatsCompatible(copy_format, lookup.info.GetFormat());
      if (is_compatible && !lookup.NeedsPalettePass())
        return entry;
      // The search goes on after a copy is noted, since a later entry may match without any
      // conversion.
      if (is_compatible)
        lookup.copy_awaiting_palette = entry;
      else if (CanReinterpret(copy_format, lookup.info.GetFormat()))
        lookup.copy_to_reinterpret = entry;
    }
    ++it;
  }
  return nullptr;
}

// No format that can be reinterpreted has a palette, so at most one of the two applies.
TCacheEntryPtr TextureCacheBase::ConvertFoundCopy(const Lookup& lookup)
{
  if (lookup.copy_to_reinterpret)
    return ReinterpretEntry(*lookup.copy_to_reinterpret, lookup.info.GetFormat());
  if (lookup.copy_awaiting_palette)
    return ApplyPalette(*lookup.copy_awaiting_palette, lookup.info.GetPalette());
  return nullptr;
}

TCacheEntryPtr TextureCacheBase::FindByHash(const Lookup& lookup)
{
  // If only samples were hashed, two different textures could share a hash, and at another address
  // nothing else would tell them apart.
  if (!lookup.is_fully_hashed)
    return nullptr;

  for (auto [it, end] = m_entries_by_hash.equal_range(lookup.full_hash); it != end; ++it)
  {
    const TCacheEntryPtr entry = it->second;
    if (lookup.IsShownBy(*entry) && BringUpToDate(*entry, lookup.info))
      return entry;
  }
  return nullptr;
}

namespace
{
// The user's replacement, with its data once that has loaded and fits the game texture.
struct Replacement
{
  std::shared_ptr<HiresTexture> texture;
  std::shared_ptr<VideoCommon::CustomTextureData> data;
  s64 load_time = 0;
};

// There are three outcomes: nothing, a replacement without usable data, or one with both. In the
// second case CreateTextureEntry decodes the game's texture but still records the replacement and
// its load time.
Replacement FindReplacement(const TextureInfo& info)
{
  if (!g_active_video_config.HiresTextures)
    return {};
  Replacement replacement{HiresTextures::Search(info)};
  if (!replacement.texture)
    return {};
  const VideoCommon::TextureDataResource* const resource = replacement.texture->LoadTexture();
  // The load time is kept even for data that does not fit, so that only a reload asks again.
  replacement.load_time = resource->GetLoadTime();
  replacement.data = resource->GetData();
  const TextureLevel& base = info.GetBaseLevel();
  if (replacement.data &&
      (replacement.data->slices.empty() || replacement.data->slices[0].levels.empty() ||
       !VideoCommon::ValidateTextureData(replacement.texture->GetId(), *replacement.data,
                                         base.raw_width, base.raw_height)))
  {
    replacement.data.reset();
  }
  return replacement;
}

// Needs a first slice with at least one level, which FindReplacement has checked. Further slices
// are ignored.
TextureConfig CustomTextureConfig(const VideoCommon::CustomTextureData& data)
{
  const auto& levels = data.slices[0].levels;
  return {.width = levels[0].width,
          .height = levels[0].height,
          .levels = u32(levels.size()),
          .format = levels[0].format};
}
}  // namespace

TCacheEntryPtr TextureCacheBase::CreateTextureEntry(const Lookup& lookup)
{
  const TextureInfo& info = lookup.info;
  const TextureLevel& base = info.GetBaseLevel();
  const Replacement replacement = FindReplacement(info);
  const TCacheEntryPtr entry =
      AllocateCacheEntry(replacement.data ? CustomTextureConfig(*replacement.data)
                                          : TextureConfig{.width = base.raw_width,
                                                          .height = base.raw_height,
                                                          .levels = info.GetLevelCount()});
  // Nothing has been announced or added to the cache yet, so a failed allocation can simply
  // return.
  if (!entry)
    return nullptr;
  if (g_active_video_config.EnableMods)
    AnnounceCreation(info);

  entry->address = info.GetAddress();
  entry->size_in_bytes = base.texture_size;
  entry->format = lookup.format;
  // These stay the game's sizes even when a larger replacement is loaded, because HasSizeOf
  // compares them with what the game asks for.
  entry->native_width = base.raw_width;
  entry->native_height = base.raw_height;
  entry->native_levels = info.GetLevelCount();
  entry->memory_stride = entry->BytesPerRow();
  entry->base_hash = lookup.base_hash;
  entry->hash = lookup.full_hash;

  entry->custom_texture = replacement.texture;
  entry->custom_data = replacement.data;
  entry->custom_data_time = replacement.load_time;
  if (replacement.data)
  {
    const auto& levels = replacement.data->slices[0].levels;
    for (u32 level = 0; level < levels.size(); ++level)
    {
      entry->texture->Load(level, levels[level].width, levels[level].height,
                           levels[level].row_length, levels[level].data);
    }
    entry->is_custom_texture = true;
    entry->has_arbitrary_mips = replacement.texture->HasArbitraryMipmaps();
  }
  else
  {
    DecodeInto(*entry, info);
    // A texture that already has a replacement is not dumped, even while the replacement's data is
    // unusable.
    if (g_active_video_config.DumpTextures && !replacement.texture)
      DumpLevels(*entry, info);
  }

  AddDecodedEntry(entry);
  // Entries hashed from samples are left out of this map, which matches the check at the start of
  // FindByHash.
  if (lookup.is_fully_hashed)
    entry->hash_position = m_entries_by_hash.emplace(entry->hash, entry);
  BringUpToDate(*entry, info);
  return entry;
}

void TextureCacheBase::AnnounceCreation(const TextureInfo& info)
{
  const std::string name = info.CalculateTextureName().GetFullName();
  const TextureLevel& base = info.GetBaseLevel();
  TextureCreateArgs args = {
      .texture_name = name, .texture_width = base.raw_width, .texture_height = base.raw_height};
  for (GraphicsModAction* action : g_graphics_mod_manager->GetTextureCreateActions(name))
    action->OnTextureCreate(&args);
}

// Returns false if the partial updates fail, and the lookups then pass over the entry. On success
// the texture is made ready for sampling, since updates may have drawn or copied into it.
bool TextureCacheBase::BringUpToDate(TCacheEntry& entry, const TextureInfo& info)
{
  if (!ApplyPartialUpdates(entry, info.GetPalette()))
    return false;
  entry.texture->FinishedRendering();
  return true;
}
