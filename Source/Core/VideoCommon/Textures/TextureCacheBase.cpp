// The life of the cache and of its entries.

#include "VideoCommon/Textures/TextureCacheBase.h"

#include <algorithm>
#include <utility>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"
#include "VideoCommon/Textures/HiresTextures.h"
#include "VideoCommon/Textures/TMEM.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<TextureCacheBase> g_texture_cache;

namespace
{
constexpr int FRAMES_TO_KEEP = 64;
// 1024 by 1024 texels of RGBA8: no entry that begins further below an address reaches it.
constexpr u32 MAX_TEXTURE_BYTES = 0x40'0000;

constexpr size_t INITIAL_DECODE_BUFFER_SIZE = 2048 * 2048 * DECODED_TEXEL_SIZE;
constexpr size_t DECODE_BUFFER_ALIGNMENT = 16;

// Each texel holds four bytes of a copy; the widest is a row of RGBA8 blocks across the EFB.
constexpr TextureConfig ENCODING_TEXTURE = {.width = EFB_WIDTH * 4,
                                            .height = 1024,
                                            .format = AbstractTextureFormat::BGRA8,
                                            .flags = TextureConfig::RENDER_TARGET};
constexpr TextureConfig DECODING_TEXTURE = {
    .width = 1024, .height = 1024, .flags = TextureConfig::COMPUTE_IMAGE};

// A copy cannot be made again from guest memory, so it stays until that has been given another use.
bool HasExpired(const TCacheEntry& entry, int frame)
{
  const s64 age = s64{frame} - entry.last_used_frame;
  if (age <= FRAMES_TO_KEEP)
    return false;
  // Hashing takes time, so a copy is compared with guest memory only once in 64 frames: at age 65,
  // then 129, 193 and so on. Other textures go at age 65 without a look at memory.
  return !entry.IsCopy() || (age % FRAMES_TO_KEEP == 1 && !entry.MatchesGuestMemory());
}
}  // namespace

TextureCacheBase::ConfigSnapshot::ConfigSnapshot(const VideoConfig& config)
    : color_samples(config.SafeTextureCacheColorSamples),
      format_overlay(config.TexFmtOverlayEnable),
      format_overlay_centered(config.TexFmtOverlayCenter), custom_textures(config.HiresTextures),
      custom_texture_preloading(config.CacheHiresTextures),
      gpu_decoding(config.EnableGPUTextureDecoding),
      copy_to_vram_disabled(config.DisableCopyToVRAM),
      arbitrary_mipmap_detection(config.ArbitraryMipmapDetection), graphics_mods(config.EnableMods),
      graphics_mod_changes(config.graphics_mod_config ? config.graphics_mod_config->GetChangeCount()
                                                      : 0)
{
}

TextureCacheBase::TextureCacheBase() : m_config_snapshot(g_active_video_config)
{
  // The flush comes first, since Cleanup compares copies with guest memory, and a deferred copy
  // has not been written there yet.
  m_frame_end_hook =
      Core::System::GetInstance().GetVideoEvents().after_frame.Register([this](Core::System&) {
        FlushPendingCopies();
        Cleanup(int(g_presenter->GetFrameCount()));
      });
  GetDecodeBuffer(INITIAL_DECODE_BUFFER_SIZE);
  TMEM::InvalidateAll();
}

TextureCacheBase::~TextureCacheBase() = default;

bool TextureCacheBase::Initialize()
{
  // The settings have been validated against the device since the cache was constructed.
  m_config_snapshot = ConfigSnapshot(g_active_video_config);
  SetTexFmtOverlayOptions(m_config_snapshot.format_overlay,
                          m_config_snapshot.format_overlay_centered);

  if (CreateUtilityTextures())
    return true;
  ALERT_WARNING("Failed to create utility textures.");
  return false;
}

// Stops at the first object that cannot be made. Without GPU decoding support it succeeds and
// leaves m_decoding_texture null.
bool TextureCacheBase::CreateUtilityTextures()
{
  m_efb_encoding_texture = g_gfx->CreateTexture(ENCODING_TEXTURE, "EFB encoding texture");
  if (!m_efb_encoding_texture)
    return false;
  m_efb_encoding_framebuffer = g_gfx->CreateFramebuffer(m_efb_encoding_texture.get(), nullptr);
  if (!m_efb_encoding_framebuffer)
    return false;

  if (!g_backend_info.bSupportsGPUTextureDecoding)
    return true;
  m_decoding_texture = g_gfx->CreateTexture(DECODING_TEXTURE, "GPU texture decoding texture");
  return m_decoding_texture != nullptr;
}

void TextureCacheBase::Shutdown()
{
  // Emptied before Invalidate, whose flush would otherwise write these copies to guest memory.
  m_pending_efb_copies.clear();
  HiresTextures::Shutdown();
  Invalidate();
}

void TextureCacheBase::OnConfigChanged(const VideoConfig& config)
{
  const ConfigSnapshot snapshot(config);
  if (snapshot.custom_textures != m_config_snapshot.custom_textures ||
      snapshot.custom_texture_preloading != m_config_snapshot.custom_texture_preloading)
  {
    HiresTextures::Update();
  }
  // Replaced before the early return, so that the next call compares with these settings even if
  // no entry had to go.
  ConfigSnapshot old = std::exchange(m_config_snapshot, snapshot);
  // Preloading alone changes no texture that is made.
  old.custom_texture_preloading = snapshot.custom_texture_preloading;
  if (old == snapshot)
    return;
  Invalidate();
  SetTexFmtOverlayOptions(snapshot.format_overlay, snapshot.format_overlay_centered);
}

void TextureCacheBase::Invalidate()
{
  FlushPendingCopies();
  TMEM::InvalidateAll();
  RemoveAllEntries();
}

void TextureCacheBase::RemoveAllEntries()
{
  // The bound references are dropped first, so that they do not keep entries alive once these
  // leave the map. The pool is cleared last, to take in the textures that dying entries give back.
  m_bound_textures = {};
  while (!m_entries_by_address.empty())
    InvalidateTexture(m_entries_by_address.begin());
  m_entries_by_hash.clear();
  m_texture_pool.Clear();
}

void TextureCacheBase::Cleanup(int frame)
{
  for (auto it = m_entries_by_address.begin(); it != m_entries_by_address.end();)
  {
    TCacheEntry& entry = *it->second;
    // Age counts from the first cleanup that sees an unstamped entry, so it cannot expire in this
    // pass.
    if (entry.last_used_frame == UNSTAMPED_FRAME)
      entry.last_used_frame = frame;
    it = HasExpired(entry, frame) ? InvalidateTexture(it) : std::next(it);
  }
  m_texture_pool.Cleanup(frame);
}

std::span<u8> TextureCacheBase::GetDecodeBuffer(size_t size)
{
  // The buffer grows but never shrinks. Growing replaces it without copying, so spans from earlier
  // calls then dangle; even without growth the next caller writes over the same bytes.
  if (size > m_decode_buffer_size)
  {
    m_decode_buffer = MakeUniqueAligned<u8>(size, DECODE_BUFFER_ALIGNMENT);
    m_decode_buffer_size = size;
  }
  return {m_decode_buffer.get(), size};
}

TCacheEntryPtr TextureCacheBase::AllocateCacheEntry(const TextureConfig& config)
{
  std::optional<TexturePoolEntry> host = m_texture_pool.Allocate(config);
  if (!host)
    return nullptr;
  const auto entry = std::make_shared<TCacheEntry>(std::move(*host));
  // The counter holds the next id to give out. The entry is in neither list yet, and the caller
  // still has to describe its contents.
  entry->id = m_last_entry_id++;
  return entry;
}

void TextureCacheBase::AddDecodedEntry(const TCacheEntryPtr& entry)
{
  // The address is the key, so it must be set by now and stay the same while the entry is listed.
  // The count of living textures includes copies, which are listed in the same map.
  m_entries_by_address.emplace(entry->address, entry);
  ++g_video_stats.num_textures_uploaded;
  g_video_stats.num_textures_alive = s32(m_entries_by_address.size());
}

void TextureCacheBase::ReleaseToPool(TCacheEntry& entry)
{
  m_texture_pool.Release(std::move(entry.texture), std::move(entry.framebuffer));
}

TextureCacheBase::Position TextureCacheBase::InvalidateTexture(Position position)
{
  TCacheEntry& entry = *position->second;
  // The list by hash owns its entries too. Left there, this one would stay alive and could still
  // be found.
  ForgetHash(entry);
  entry.invalidated = true;

  // The entry lingers until its copy has been written, but the texture need not wait for that.
  const bool is_bound = std::ranges::count(m_bound_textures, position->second) != 0;
  // A locked or bound entry may still be in use, so it keeps its texture. Without a pending copy
  // nothing is done here, as the texture goes back when the last holder lets go of the entry.
  if (entry.pending_copy && !entry.IsLocked() && !is_bound)
    ReleaseToPool(entry);

  // This may destroy the entry, so nothing may touch it afterwards.
  return m_entries_by_address.erase(position);
}

void TextureCacheBase::ForgetHash(TCacheEntry& entry)
{
  // The stored position is cleared as it is taken, so a second call does nothing instead of
  // erasing through a dead iterator.
  if (const auto position = std::exchange(entry.hash_position, std::nullopt))
    m_entries_by_hash.erase(*position);
}

std::ranges::subrange<TextureCacheBase::Position>
TextureCacheBase::FindOverlappingTextures(u32 address, u64 size)
{
  // The map is sorted by where entries begin, not by where they end, so the search starts 4 MiB
  // early: at 0x80100000 for an address of 0x80500000, or at 0 if the address is lower than 4 MiB.
  // Some entries found may end before the range, so callers that need a real overlap have to test
  // for it.
  const u32 lowest = address - std::min(address, MAX_TEXTURE_BYTES);
  // The sum has 64 bits, so a range past the top of the address space is cut off there and does
  // not wrap to 0.
  const u32 highest = u32(std::min<u64>(address + size, UINT32_MAX));
  return {m_entries_by_address.lower_bound(lowest), m_entries_by_address.upper_bound(highest)};
}

// Native 640 by 480 at an EFB scale of 2 becomes 1280 by 960. If that is too big or cannot be
// allocated, the entry keeps its old texture, so callers cannot rely on the new size.
void TextureCacheBase::ScaleEntryToEFB(TCacheEntry& entry)
{
  const u32 width = entry.native_width * g_framebuffer_manager->GetEFBScale();
  const u32 height = entry.native_height * g_framebuffer_manager->GetEFBScale();
  if (entry.texture->GetWidth() == width && entry.texture->GetHeight() == height)
    return;
  if (std::max(width, height) > g_backend_info.MaxTextureSize)
  {
    LOG_ERROR(Video, "Texture too big, width = {}, height = {}", width, height);
    return;
  }

  std::optional<TexturePoolEntry> scaled =
      m_texture_pool.Allocate({.width = width,
                               .height = height,
                               .layers = entry.texture->GetLayers(),
                               .flags = TextureConfig::RENDER_TARGET});
  if (!scaled)
  {
    LOG_ERROR(Video, "Scaling failed due to texture allocation failure");
    return;
  }

  g_gfx->ScaleTexture(scaled->framebuffer.get(), scaled->texture->GetRect(), entry.texture.get(),
                      entry.texture->GetRect());
  // The old texture is released only after it has served as the source, and before the new one is
  // assigned, because ReleaseToPool moves out whatever the entry holds.
  ReleaseToPool(entry);
  entry.texture = std::move(scaled->texture);
  entry.framebuffer = std::move(scaled->framebuffer);
}
