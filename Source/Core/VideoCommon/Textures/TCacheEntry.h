// A host texture that stands for a range of guest memory.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/GraphicsModSystem/Runtime/TextureActions.h"
#include "VideoCommon/Textures/EFBCopy.h"
#include "VideoCommon/Textures/TextureFormat.h"
#include "VideoCommon/Textures/TexturePool.h"

class HiresTexture;
class PointerWrap;
struct TCacheEntry;

namespace VideoCommon
{
class CustomTextureData;
}

using TCacheEntryPtr = std::shared_ptr<TCacheEntry>;
using EntriesByAddress = std::multimap<u32, TCacheEntryPtr>;
using EntriesByHash = std::multimap<u64, TCacheEntryPtr>;

struct TextureAndPaletteFormat
{
  constexpr bool operator==(const TextureAndPaletteFormat& other) const
  {
    return texture_format == other.texture_format &&
           (!IsColorIndexed(texture_format) || palette_format == other.palette_format);
  }

  TextureFormat texture_format = TextureFormat::I4;
  TLUTFormat palette_format = TLUTFormat::IA8;
};

struct TCacheEntry
{
  explicit TCacheEntry(TexturePoolEntry host);
  // Gives the texture back to the cache's pool.
  ~TCacheEntry();

  bool IsCopy() const { return is_efb_copy || is_xfb_copy; }
  bool IsLocked() const { return lock_count != 0; }
  bool IsScaled() const
  {
    return texture->GetWidth() != native_width || texture->GetHeight() != native_height;
  }
  bool Overlaps(u32 range_address, u64 range_size) const
  {
    return address < range_address + range_size && u64{address} + size_in_bytes > range_address;
  }

  u32 NumBlocksX() const { return GetNumBlocksX(native_width, format.texture_format); }
  u32 NumBlocksY() const { return GetNumBlocksY(native_height, format.texture_format); }
  u32 BytesPerRow() const { return GetBytesPerBlockRow(native_width, format.texture_format); }

  // The hash of the guest memory as it is now. An empty or unmapped range has none, and so never
  // equals a stored hash.
  std::optional<u64> CalculateHash() const;
  bool MatchesGuestMemory() const { return CalculateHash() == hash; }
  // Takes the guest memory as it is now for what the texture shows.
  void Rehash();

  // These two need the format and the native size.
  void SetEfbCopy(u32 stride);
  void SetXfbCopy(u32 stride);
  void LinkWith(TCacheEntry& other);

  void DoState(PointerWrap& p);

  // Null once it has gone back to the pool.
  std::unique_ptr<AbstractTexture> texture;
  std::unique_ptr<AbstractFramebuffer> framebuffer;

  u32 address = 0;
  u32 size_in_bytes = 0;
  // Of the texels alone, and of the texels with their palette.
  u64 base_hash = 0;
  u64 hash = 0;
  TextureAndPaletteFormat format;
  // From one row of blocks to the next.
  u32 memory_stride = 0;

  bool is_efb_copy = false;
  bool is_custom_texture = false;
  // The user's replacement for the game texture, whether or not its file has loaded yet, with the
  // data and the load time that the texture was made from.
  std::shared_ptr<HiresTexture> custom_texture;
  std::shared_ptr<VideoCommon::CustomTextureData> custom_data;
  s64 custom_data_time = 0;
  // A copy may have written into this memory since the last partial update.
  bool may_have_overlapping_copies = true;
  // The smaller levels are pictures of their own, not reductions of the first.
  bool has_arbitrary_mips = false;
  bool force_full_hash = false;
  bool is_xfb_copy = false;
  // An XFB that was decoded from guest memory, and into which copies are stitched.
  bool is_ram_xfb = false;

  // Never given to other contents.
  u64 id = 0;
  // While it is not zero the entry keeps its texture as it is.
  u32 lock_count = 0;
  // No longer listed by its address.
  bool invalidated = false;
  // An XFB copy that was stitched into this entry has been copied over.
  bool reference_changed = false;

  // As the guest sees them; the texture of a copy may be larger.
  u32 native_width = 0;
  u32 native_height = 0;
  u32 native_levels = 0;
  int last_used_frame = UNSTAMPED_FRAME;

  std::optional<EntriesByHash::iterator> hash_position;
  // Links an EFB or XFB copy with the textures that it was copied into, both ways.
  std::unordered_set<TCacheEntry*> references;

  // The encoded copy, while its way to guest memory is deferred, and where it will go.
  std::unique_ptr<AbstractStagingTexture> pending_copy;
  GuestRows pending_rows;

  // What graphics mods know the texture by.
  std::string texture_name;
  // What the mods do at draws of it; refreshed by the manager when it has loaded again.
  mutable GraphicsModTextureActions mod_actions;

private:
  void SetCopyStride(u32 stride);
};
