// Keeps on the host GPU everything that the guest can sample or display: textures decoded from
// guest memory, and copies of the embedded framebuffer (EFB) that may never reach guest memory.
// Hashes of that memory tell whether an entry still stands for it. The cache belongs to the thread
// that executes GPU commands.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/MemoryUtil.h"
#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Registers/BPTexture.h"
#include "VideoCommon/Textures/EFBCopy.h"
#include "VideoCommon/Textures/TCacheEntry.h"
#include "VideoCommon/Textures/TextureDumper.h"
#include "VideoCommon/Textures/TexturePool.h"

class PointerWrap;
struct FBInfo;
class TextureInfo;
struct TextureLevel;
struct TexturePalette;
struct VideoConfig;

namespace VideoCommon
{
class MaterialResource;
}

using SamplerStates = std::array<SamplerState, NUM_TEXTURE_UNITS>;

class TextureCacheBase
{
public:
  TextureCacheBase();
  virtual ~TextureCacheBase();
  TextureCacheBase(const TextureCacheBase&) = delete;
  TextureCacheBase& operator=(const TextureCacheBase&) = delete;

  bool Initialize();
  // Deferred copies are dropped.
  void Shutdown();
  void OnConfigChanged(const VideoConfig& config);
  void DoState(PointerWrap& p);

  // Empties the cache.
  void Invalidate();
  // Removes what has not been used for long. It runs after each frame.
  void Cleanup(int frame);

  // A draw loads the texture of each stage that it uses, and then binds them all. A stage may have
  // no texture.
  TCacheEntry* Load(u32 stage);
  static SamplerState GetSamplerState(u32 stage, float texture_scale, bool is_custom_texture,
                                      bool has_arbitrary_mips);
  virtual void BindTextures(Common::BitSet32 used_stages, const SamplerStates& samplers);
  // Forgets the textures of the stages that TMEM does not hold whole.
  void DropStaleBinds();

  void CopyRenderTargetToTexture(const EFBCopyRequest& request);
  // Writes the deferred copies to guest memory.
  void FlushPendingCopies();

  // Gives the external framebuffer as a texture, and the part of it to show; null if there is none.
  TCacheEntryPtr GetXFBTexture(u32 address, u32 width, u32 height, u32 stride,
                               Common::Rect* display_rect);

  void ReleaseToPool(TCacheEntry& entry);
  TexturePool& GetPool() { return m_texture_pool; }

protected:
  // Encodes a copy so that row n of the staging texture holds row n of its blocks. `rows` fits the
  // staging texture and may be less than the request asks for. False if nothing was encoded.
  virtual bool CopyEFB(AbstractStagingTexture& dst, const EFBCopyToRAMUid& params,
                       const EFBCopyRequest& request, const GuestRows& rows);
  // False if nothing was drawn.
  virtual bool CopyEFBToCacheEntry(TCacheEntry& entry, const EFBCopyRequest& request);

private:
  using Position = EntriesByAddress::iterator;
  struct Lookup;

  // The settings that the entries were made under.
  struct ConfigSnapshot
  {
    explicit ConfigSnapshot(const VideoConfig& config);
    bool operator==(const ConfigSnapshot&) const = default;

    s32 color_samples;
    bool format_overlay;
    bool format_overlay_centered;
    bool custom_textures;
    bool custom_texture_preloading;
    bool gpu_decoding;
    bool copy_to_vram_disabled;
    bool arbitrary_mipmap_detection;
    bool graphics_mods;
    // Entries are named and matched anew under newly loaded mods.
    u32 graphics_mod_changes;
  };

  bool CreateUtilityTextures();
  void RemoveAllEntries();
  TCacheEntryPtr AllocateCacheEntry(const TextureConfig& config);
  void AddDecodedEntry(const TCacheEntryPtr& entry);
  // Returns the position after the entry, which lives on while anybody holds it.
  Position InvalidateTexture(Position position);
  // Removes the entry from those listed by address, if it is still there.
  void ForgetEntry(const TCacheEntry& entry);
  void ForgetHash(TCacheEntry& entry);
  // The entries that may overlap the range.
  std::ranges::subrange<Position> FindOverlappingTextures(u32 address, u64 size);
  void ScaleEntryToEFB(TCacheEntry& entry);

  TCacheEntryPtr GetTexture(const TextureInfo& info);
  TCacheEntryPtr FindByAddress(Lookup& lookup);
  TCacheEntryPtr ConvertFoundCopy(const Lookup& lookup);
  TCacheEntryPtr FindByHash(const Lookup& lookup);
  TCacheEntryPtr CreateTextureEntry(const Lookup& lookup);
  // To the mods whose actions wait for that texture.
  static void AnnounceCreation(const TextureInfo& info);
  bool BringUpToDate(TCacheEntry& entry, const TextureInfo& info);

  std::span<u8> GetDecodeBuffer(size_t size);
  void DecodeInto(TCacheEntry& entry, const TextureInfo& info);
  void DumpLevels(const TCacheEntry& entry, const TextureInfo& info);
  static bool MayDecodeOnGPU();
  bool DecodeTextureOnGPU(TCacheEntry& entry, const TextureLevel& level, TextureFormat format,
                          u32 row_stride, const TexturePalette& palette);

  TCacheEntryPtr AllocateConversionOf(const TCacheEntry& source);
  TCacheEntryPtr ApplyPalette(const TCacheEntry& source, const TexturePalette& palette);
  TCacheEntryPtr ReinterpretEntry(const TCacheEntry& source, TextureFormat format);
  bool ApplyPartialUpdates(TCacheEntry& target, const TexturePalette& palette);
  void UpdateFromCopy(TCacheEntry& target, TCacheEntry& copy, const TexturePalette& palette);
  bool PlaceCopy(TCacheEntry& target, TCacheEntry& copy);

  TCacheEntryPtr CopyToVRAM(const EFBCopyRequest& request, const TextureConfig& config);
  void CopyToRAM(const EFBCopyRequest& request, const GuestRows& rows, const TCacheEntryPtr& entry);
  void WritePlaceholder(const EFBCopyRequest& request, const GuestRows& rows);
  void WriteCopyToGuestMemory(const GuestRows& rows,
                              std::unique_ptr<AbstractStagingTexture> staging);
  std::unique_ptr<AbstractStagingTexture> TakeCopyStagingTexture();
  void DiscardCopiesCoveredBy(const GuestRows& rows);
  void FlushCopiesUnder(const GuestRows& rows);
  void FlushPendingCopy(TCacheEntry& entry);
  void InvalidateOverwritten(const GuestRows& rows, bool copied_to_vram, bool copied_to_ram);
  static void NameAndDumpCopy(TCacheEntry& entry);
  // The mods' materials for a new EFB copy, drawn over it in turn.
  void RunCopyMaterialActions(const FBInfo& key, TCacheEntry& entry);
  void ApplyCustomPasses(const VideoCommon::MaterialResource& material, TCacheEntry& entry);

  TCacheEntryPtr FindXfbCopy(u32 address, u32 width, u32 height, u32 stride);
  TCacheEntryPtr CreateXfbFromMemory(std::span<const u8> data, u32 address, u32 width, u32 height,
                                     u32 stride);
  void StitchCopiesInto(TCacheEntry& target);

  void SaveState(PointerWrap& p);
  void LoadState(PointerWrap& p);

  // Entries give their textures back when they die, so the pool outlives them.
  TexturePool m_texture_pool;
  EntriesByAddress m_entries_by_address;
  // Only textures that are small enough for their hash to cover every byte.
  EntriesByHash m_entries_by_hash;
  std::array<TCacheEntryPtr, NUM_TEXTURE_UNITS> m_bound_textures;
  u64 m_last_entry_id = 0;
  ConfigSnapshot m_config_snapshot;

  UniqueAligned<u8> m_decode_buffer;
  size_t m_decode_buffer_size = 0;
  std::unique_ptr<AbstractTexture> m_decoding_texture;

  std::unique_ptr<AbstractTexture> m_efb_encoding_texture;
  std::unique_ptr<AbstractFramebuffer> m_efb_encoding_framebuffer;
  std::vector<std::unique_ptr<AbstractStagingTexture>> m_copy_staging_pool;
  // In the order in which the guest made them.
  std::vector<TCacheEntryPtr> m_pending_efb_copies;

  TextureDumper m_texture_dumper;
  Common::EventHook m_frame_end_hook;
};

extern std::unique_ptr<TextureCacheBase> g_texture_cache;
