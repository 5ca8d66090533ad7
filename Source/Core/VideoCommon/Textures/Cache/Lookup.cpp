// Finds the entry for a texture, by its address and then by its contents, or makes one.

#include <algorithm>

#include "Common/Hash.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/System.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/VideoConfig.h"

struct TextureCacheBase::Lookup
{
  Lookup(const TextureInfo& info, u32 samples)
      : info(info), format{info.GetFormat(), info.GetPalette().format}
  {
    const std::span<const u8> texels = info.GetBaseLevel().data;
    const std::span<const u8> palette = info.GetPalette().data;
    base_hash = full_hash = GetHash64(texels.data(), u32(texels.size()), samples);
    if (info.HasPalette())
      full_hash ^= GetHash64(palette.data(), u32(palette.size()), samples);
    is_fully_hashed =
        samples == 0 || std::max(texels.size(), palette.size()) <= samples * sizeof(u64);
  }

  bool HasSizeOf(const TCacheEntry& entry) const
  {
    const TextureLevel& base = info.GetBaseLevel();
    return entry.native_width == base.raw_width && entry.native_height == base.raw_height;
  }

  bool IsShownBy(const TCacheEntry& entry) const
  {
    return entry.hash == full_hash && entry.format == format &&
           entry.native_levels >= info.GetLevelCount() && HasSizeOf(entry);
  }

  bool IsFilledBy(const TCacheEntry& copy) const
  {
    return HasSizeOf(copy) && copy.memory_stride == copy.BytesPerRow() &&
           !copy.may_have_overlapping_copies;
  }

  bool NeedsPalettePass() const
  {
    return info.HasPalette() && g_backend_info.bSupportsPaletteConversion;
  }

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
    if (!to_evict || entry.last_used_frame < (*to_evict)->second->last_used_frame)
      to_evict = position;
  }

  const TextureInfo& info;
  TextureAndPaletteFormat format;
  u64 base_hash;
  u64 full_hash;
  // Only then do equal hashes mean equal textures at any address.
  bool is_fully_hashed;

  TCacheEntryPtr copy_to_reinterpret;
  TCacheEntryPtr copy_awaiting_palette;
  std::optional<Position> to_evict;
};

TCacheEntryPtr TextureCacheBase::GetTexture(const TextureInfo& info)
{
  if (!info.IsDataValid() || (info.HasPalette() && !IsValidTLUTFormat(info.GetPalette().format)))
    return nullptr;

  Lookup lookup(info, u32(g_active_video_config.SafeTextureCacheColorSamples));
  if (TCacheEntryPtr entry = FindByAddress(lookup))
    return entry;
  if (TCacheEntryPtr entry = ConvertFoundCopy(lookup))
  {
    m_entries_by_address.emplace(entry->address, entry);
    return entry;
  }
  if (TCacheEntryPtr entry = FindByHash(lookup))
    return entry;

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
      if (lookup.IsShownBy(*entry) && BringUpToDate(*entry, lookup.info))
        return entry;
      lookup.ConsiderEvicting(it);
    }
    else if (lookup.IsFilledBy(*entry))
    {
      if (!lookup.CanUse(*entry))
      {
        it = InvalidateTexture(it);
        continue;
      }

      const TextureFormat copy_format = entry->format.texture_format;
      const bool is_compatible = AreFormatsCompatible(copy_format, lookup.info.GetFormat());
      if (is_compatible && !lookup.NeedsPalettePass())
        return entry;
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

TCacheEntryPtr TextureCacheBase::CreateTextureEntry(const Lookup& lookup)
{
  const TextureInfo& info = lookup.info;
  const TextureLevel& base = info.GetBaseLevel();
  const TCacheEntryPtr entry = AllocateCacheEntry(
      {.width = base.raw_width, .height = base.raw_height, .levels = info.GetLevelCount()});
  if (!entry)
    return nullptr;
  if (g_active_video_config.EnableMods)
    AnnounceCreation(info);

  entry->address = info.GetAddress();
  entry->size_in_bytes = base.texture_size;
  entry->format = lookup.format;
  entry->native_width = base.raw_width;
  entry->native_height = base.raw_height;
  entry->native_levels = info.GetLevelCount();
  entry->memory_stride = entry->BytesPerRow();
  entry->base_hash = lookup.base_hash;
  entry->hash = lookup.full_hash;

  DecodeInto(*entry, info);
  if (g_active_video_config.DumpTextures)
    DumpLevels(*entry, info);

  AddDecodedEntry(entry);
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

bool TextureCacheBase::BringUpToDate(TCacheEntry& entry, const TextureInfo& info)
{
  if (!ApplyPartialUpdates(entry, info.GetPalette()))
    return false;
  entry.texture->FinishedRendering();
  return true;
}
