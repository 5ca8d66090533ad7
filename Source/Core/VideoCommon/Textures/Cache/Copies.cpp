// A copy from the EFB goes to a host texture (VRAM), to guest memory (RAM) or to both, and
// displaces the entries whose memory it takes.

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// In YUYV this is a glaring colour, so that an XFB shown from memory by mistake is noticed.
constexpr std::array<u8, 2> XFB_PLACEHOLDER = {1, 254};
// In bytes. A row of 1280 bytes is read back as 320 texels.
constexpr u32 ENCODED_TEXEL_SIZE = 4;

// Null unless the whole extent, from the first row to the end of the last, is in guest memory.
u8* FindInGuestMemory(const GuestRows& rows)
{
  return Core::System::GetInstance().GetMemory().GetPointerForRange(rows.address, rows.Extent());
}

// Ranges that merely touch do not overlap. The gaps between rows count as part of a range, so two
// interleaved copies do overlap.
bool Overlap(const GuestRows& a, const GuestRows& b)
{
  return a.address < b.End() && b.address < a.End();
}

// Whether writing `later` leaves no byte of `earlier`.
bool Covers(const GuestRows& later, const GuestRows& earlier)
{
  if (earlier.address < later.address || earlier.End() > later.End())
    return false;
  const bool leaves_gaps = later.bytes_per_row < later.stride;
  // With gaps, bytes between the rows survive unless both copies start at the same place with the
  // same stride and the earlier rows are no wider. With rows of 640 bytes at a stride of 1280, an
  // earlier copy that starts 640 bytes further on lies in the gaps and is not covered.
  return !leaves_gaps || (earlier.address == later.address && earlier.stride == later.stride &&
                          earlier.bytes_per_row <= later.bytes_per_row);
}

// Otherwise the new copy can be laid over the entry when that is next used.
bool Displaces(const GuestRows& rows, const TCacheEntry& entry)
{
  // Added in 64 bits, so that an entry at the end of the address space does not wrap around.
  const bool is_inside =
      entry.address >= rows.address && u64{entry.address} + entry.size_in_bytes <= rows.End();
  // With another stride the new copy could not be laid over the entry, as IsNewCopyInside demands
  // equal ones. An entry wholly inside has nothing left to show if the copy leaves no gaps or
  // starts at the same address.
  return entry.memory_stride != rows.stride ||
         (is_inside && (rows.bytes_per_row == rows.stride || entry.address == rows.address));
}

// Gathers what the encoding shader depends on. Of the filter, two facts go into the key and not
// the coefficients, so that copies with different coefficients can share a shader.
EFBCopyToRAMUid ChooseEncoder(const EFBCopyRequest& request)
{
  const CopyFilterRows filter = request.RamFilterCoefficients();
  return {
      .efb_format = bpmem.pe_control.GetPixelFormat(),
      .copy_format = request.format,
      .depth = request.is_depth_copy,
      .yuv = request.is_intensity,
      .all_copy_filter_coefs_needed = AreAllCopyFilterCoefsNeeded(filter),
      .copy_filter_can_overflow = CanCopyFilterOverflow(filter),
      .apply_gamma = request.gamma != 1.0f,
  };
}

// Uses native sizes, so that a mod's target matches at any internal resolution. The actions before
// the copy and the material actions after it are found by the same key.
FBInfo CopyKey(const EFBCopyRequest& request)
{
  return {.height = request.NativeHeight(),
          .width = request.NativeWidth(),
          .texture_format = u32(GetEFBCopyBaseFormat(request.format))};
}

// Tells the mods' actions of the copy, which may change its size at the internal resolution.
// Answers false when one of them skips it.
bool RunCopyActions(const EFBCopyRequest& request, TextureConfig& vram_config)
{
  const FBInfo key = CopyKey(request);
  if (request.IsXFBCopy())
  {
    for (GraphicsModAction* action : g_graphics_mod_manager->GetXFBActions(key))
      action->OnXFB();
    // XFB copies cannot be skipped.
    return true;
  }

  bool skip = false;
  // The actions write through these pointers, straight into the configuration that the host
  // texture is then made from. All of them run, even after one has asked to skip.
  EFBArgs args = {.texture_width = key.width,
                  .texture_height = key.height,
                  .skip = &skip,
                  .scaled_width = &vram_config.width,
                  .scaled_height = &vram_config.height};
  for (GraphicsModAction* action : g_graphics_mod_manager->GetEFBActions(key))
    action->OnEFB(&args);
  return !skip;
}

TextureConfig GetVRAMCopyConfig(const EFBCopyRequest& request)
{
  const bool is_scaled = request.IsXFBCopy() || g_active_video_config.EFBScaledCopy;
  const u32 scale = is_scaled ? g_framebuffer_manager->GetEFBScale() : 1;
  const u32 divisor = request.scale_by_half ? 2 : 1;
  // Multiplies before it divides, to lose less: a width of 101 at scale 3, halved, gives 151 and
  // not 150.
  return {.width = request.width * scale / divisor,
          .height = request.height * scale / divisor,
          .layers = g_framebuffer_manager->GetEFBLayers(),
          .flags = TextureConfig::RENDER_TARGET};
}
}  // namespace

// Makes the host copy first, then writes guest memory, then deals with the older entries there,
// and last enters the new one. Each step relies on the one before it.
void TextureCacheBase::CopyRenderTargetToTexture(const EFBCopyRequest& request)
{
  const TextureFormat format = GetEFBCopyBaseFormat(request.format);
  // A row here is a row of the format's blocks, not of texels.
  const GuestRows rows = {request.address, request.stride,
                          GetBytesPerBlockRow(request.NativeWidth(), format),
                          GetNumBlocksY(request.NativeHeight(), format)};
  // The code below takes a first row for granted; WritePlaceholder would write one even if the
  // count were zero.
  if (rows.bytes_per_row == 0 || rows.rows == 0)
    return;
  // This check covers the whole extent, so WritePlaceholder can use the pointer without a test of
  // its own.
  if (!FindInGuestMemory(rows))
  {
    LOG_ERROR(Video, "Trying to copy from EFB to invalid address {:#010x}", request.address);
    return;
  }

  const VideoConfig& config = g_active_video_config;
  const bool to_vram = g_backend_info.bSupportsCopyToVRAM && !config.DisableCopyToVRAM;
  // Guest memory is the one place left when there is no host copy, so the settings are then not
  // asked.
  const bool to_ram =
      !to_vram || !(request.IsXFBCopy() ? config.XFBToTextureEnable : config.EFBToTextureEnable);

  TextureConfig vram_config = GetVRAMCopyConfig(request);
  if (config.EnableMods && !RunCopyActions(request, vram_config))
  {
    // A skipped copy leaves zeros where it would have gone.
    if (to_ram)
    {
      WritePlaceholder(request, rows);
      // There is no host copy to lay over anything, so every entry that overlaps these rows goes.
      InvalidateOverwritten(rows, false, true);
    }
    return;
  }

  TCacheEntryPtr entry;
  // Rows that run into each other make no usable entry, so no host copy is made. Guest memory is
  // still written.
  if (rows.stride < rows.bytes_per_row)
    LOG_ERROR(Video, "Memory stride too small ({} < {})", rows.stride, rows.bytes_per_row);
  else if (to_vram)
    entry = CopyToVRAM(request, vram_config);

  if (to_ram)
    CopyToRAM(request, rows, entry);
  else
    WritePlaceholder(request, rows);

  // The new entry is not in the map yet; otherwise it would be found here and treated as one of
  // the old ones.
  InvalidateOverwritten(rows, entry != nullptr, to_ram);
  if (entry)
  {
    // Taken after guest memory was written, so that the hash fits the copied texels or the
    // placeholder. For a deferred copy, FlushPendingCopy takes it again.
    entry->Rehash();
    m_entries_by_address.emplace(entry->address, entry);
  }
}

TCacheEntryPtr TextureCacheBase::CopyToVRAM(const EFBCopyRequest& request,
                                            const TextureConfig& config)
{
  const TCacheEntryPtr entry = AllocateCacheEntry(config);
  if (!entry)
    return nullptr;

  entry->address = request.address;
  entry->format = {GetEFBCopyBaseFormat(request.format)};
  // An XFB is hashed in full, so that a change anywhere in it is noticed.
  entry->force_full_hash = request.IsXFBCopy();
  entry->native_width = request.NativeWidth();
  entry->native_height = request.NativeHeight();
  entry->native_levels = 1;
  entry->may_have_overlapping_copies = false;
  if (request.IsXFBCopy())
    entry->SetXfbCopy(request.stride);
  else
    entry->SetEfbCopy(request.stride);

  // The caller goes on with a null entry, and a copy to guest memory is then written at once and
  // not deferred.
  if (!CopyEFBToCacheEntry(*entry, request))
    return nullptr;
  if (g_active_video_config.EnableMods && !request.IsXFBCopy())
    RunCopyMaterialActions(CopyKey(request), *entry);
  // Comes after the material actions, so that a dump shows what they made of the copy.
  NameAndDumpCopy(*entry);
  return entry;
}

void TextureCacheBase::NameAndDumpCopy(TCacheEntry& entry)
{
  // The counts run on from copy to copy, so that dumps of equal size and format get different file
  // names.
  static u32 s_efb_dumps = 0;
  static u32 s_xfb_dumps = 0;

  const VideoConfig& config = g_active_video_config;
  const bool dumps = entry.is_xfb_copy ? config.DumpXFBTarget : config.DumpEFBTarget;
  if (!dumps && !config.EnableMods)
    return;

  // An EFB copy of 640 by 480 in format 6 is named efb1_640x480_6, and its fourth dump
  // efb1_n000003_640x480_6.png.
  const char* const prefix = entry.is_xfb_copy ? "xfb1" : "efb1";
  std::string id = fmt::format("{}x{}", entry.native_width, entry.native_height);
  if (!entry.is_xfb_copy)
    id += fmt::format("_{}", u32(entry.format.texture_format));

  if (config.EnableMods)
    entry.texture_name = fmt::format("{}_{}", prefix, id);
  if (dumps)
  {
    const std::string folder = File::GetUserPath(UserPathIndex::DumpTexturesDir);
    u32& count = entry.is_xfb_copy ? s_xfb_dumps : s_efb_dumps;
    File::CreateDirs(folder);
    entry.texture->Save(fmt::format("{}{}_n{:06}_{}.png", folder, prefix, count++, id), 0);
  }
}

void TextureCacheBase::CopyToRAM(const EFBCopyRequest& request, const GuestRows& rows,
                                 const TCacheEntryPtr& entry)
{
  std::unique_ptr<AbstractStagingTexture> staging = TakeCopyStagingTexture();
  if (!staging)
    return;

  GuestRows encoded = rows;
  // The staging texture limits what can be encoded: at a width of 640 it holds 2560 bytes of a
  // row. From here on the reduced rows are used, so that the order of writes is judged by what is
  // really written.
  encoded.bytes_per_row = std::min(rows.bytes_per_row, staging->GetWidth() * ENCODED_TEXEL_SIZE);
  encoded.rows = std::min(rows.rows, staging->GetHeight());
  if (!CopyEFB(*staging, ChooseEncoder(request), request, encoded))
  {
    // Nothing was encoded, so the texture can be used again at once, and the placeholder fills all
    // the rows that were asked for.
    m_copy_staging_pool.push_back(std::move(staging));
    WritePlaceholder(request, rows);
    return;
  }

  // An older copy that this one overwrites completely need not be read back at all. This must
  // precede the deferral below, or the new copy would find itself in the list and be discarded.
  DiscardCopiesCoveredBy(encoded);
  // Reading back stalls until the GPU has caught up. With an entry to sample meanwhile, that can
  // wait until the guest is told that the GPU has finished.
  if (entry && g_active_video_config.DeferEFBCopies)
  {
    entry->pending_copy = std::move(staging);
    entry->pending_rows = encoded;
    // The list shares ownership, so the entry lives until it is flushed even if the cache drops
    // it. The order of the list is the order of the copies.
    m_pending_efb_copies.push_back(entry);
    return;
  }
  FlushCopiesUnder(encoded);
  WriteCopyToGuestMemory(encoded, std::move(staging));
}

// Known contents let the hash notice when the game puts something else there.
void TextureCacheBase::WritePlaceholder(const EFBCopyRequest& request, const GuestRows& rows)
{
  DiscardCopiesCoveredBy(rows);
  FlushCopiesUnder(rows);

  u8* const first_row = FindInGuestMemory(rows);
  for (u32 i = 0; i < rows.bytes_per_row; ++i)
    first_row[i] = request.IsXFBCopy() ? XFB_PLACEHOLDER[i % 2] : 0;
  // Each further row is a repeat of the first, and the gaps between rows keep their bytes. The
  // stride can be smaller than a row here, so source and target may overlap, which memmove allows.
  for (size_t row = 1; row < rows.rows; ++row)
    std::memmove(first_row + row * rows.stride, first_row, rows.bytes_per_row);
}

void TextureCacheBase::WriteCopyToGuestMemory(const GuestRows& rows,
                                              std::unique_ptr<AbstractStagingTexture> staging)
{
  if (u8* const memory = FindInGuestMemory(rows))
  {
    staging->ReadTexels(Common::Rect::FromSize(rows.bytes_per_row / ENCODED_TEXEL_SIZE, rows.rows),
                        memory, rows.stride);
  }
  // Returned to the pool whether or not the memory was found.
  m_copy_staging_pool.push_back(std::move(staging));
}

// All textures in the pool share the encoding texture's configuration, so any of them will do.
// Null if a new one cannot be created.
std::unique_ptr<AbstractStagingTexture> TextureCacheBase::TakeCopyStagingTexture()
{
  std::unique_ptr<AbstractStagingTexture> staging;
  if (!m_copy_staging_pool.empty())
  {
    staging = std::move(m_copy_staging_pool.back());
    m_copy_staging_pool.pop_back();
    return staging;
  }

  staging = g_gfx->CreateStagingTexture(StagingTextureType::Readback,
                                        m_efb_encoding_texture->GetConfig());
  if (!staging)
    LOG_WARNING(Video, "Failed to create EFB copy staging texture");
  return staging;
}

// The readback is dropped, not the entry, which can still be sampled. Moving the staging texture
// out leaves a null, and that marks what is then taken off the list.
void TextureCacheBase::DiscardCopiesCoveredBy(const GuestRows& rows)
{
  for (const TCacheEntryPtr& entry : m_pending_efb_copies)
  {
    if (Covers(rows, entry->pending_rows))
      m_copy_staging_pool.push_back(std::move(entry->pending_copy));
  }
  std::erase_if(m_pending_efb_copies, [](const auto& entry) { return !entry->pending_copy; });
}

// What is written at once must not be overwritten later by a copy that came before it.
void TextureCacheBase::FlushCopiesUnder(const GuestRows& rows)
{
  const auto is_under = [&](const auto& entry) { return Overlap(rows, entry->pending_rows); };
  // One overlap flushes the whole list, which keeps the order. If just the copies under these rows
  // were written, an older one that overlaps them elsewhere would later land on top.
  if (std::ranges::any_of(m_pending_efb_copies, is_under))
    FlushPendingCopies();
}

void TextureCacheBase::FlushPendingCopies()
{
  // Oldest first, so that where copies overlap the newest is what remains.
  for (const TCacheEntryPtr& entry : m_pending_efb_copies)
    FlushPendingCopy(*entry);
  m_pending_efb_copies.clear();
}

void TextureCacheBase::FlushPendingCopy(TCacheEntry& entry)
{
  WriteCopyToGuestMemory(entry.pending_rows, std::move(entry.pending_copy));
  // Guest memory gets its texels even so, but an entry that has been dropped has no further use
  // for a hash.
  if (entry.invalidated)
    return;

  // The write above changed the memory under this entry. With the old hash it would look as if the
  // game had written there.
  entry.Rehash();
  if (!entry.is_xfb_copy)
    return;

  // The XFB copies that this one partly covers stay good for the rest of the picture.
  for (const auto& [address, other] : FindOverlappingTextures(entry.address, entry.size_in_bytes))
  {
    // Their memory has changed in part as well, and for the same reason they need a new hash.
    if (other->is_xfb_copy && other->may_have_overlapping_copies &&
        other->Overlaps(entry.address, entry.size_in_bytes))
    {
      other->Rehash();
    }
  }
}

// Goes through the entries around the written rows and either drops them or marks them as having a
// newer copy on top, for ApplyPartialUpdates to draw.
void TextureCacheBase::InvalidateOverwritten(const GuestRows& rows, bool copied_to_vram,
                                             bool copied_to_ram)
{
  const auto nearby = FindOverlappingTextures(rows.address, rows.Extent());
  for (Position it = nearby.begin(); it != nearby.end();)
  {
    TCacheEntry& entry = *it->second;
    if (entry.is_xfb_copy && entry.address == rows.address)
    {
      // Textures linked to an XFB copy at this address were put together with its old picture, and
      // are told that it is being replaced.
      for (TCacheEntry* const linked : entry.references)
        linked->reference_changed = true;
    }

    if (entry.Overlaps(rows.address, rows.Extent()))
    {
      // Without a host copy there is nothing to lay over the entry, so it cannot be brought up to
      // date and goes.
      if (!copied_to_vram || Displaces(rows, entry))
      {
        it = InvalidateTexture(it);
        continue;
      }

      // An XFB from memory has its copies stitched in each time it is shown.
      if (!entry.is_ram_xfb)
        entry.may_have_overlapping_copies = true;
      // The write came from the copy and not from the game, so the rest of this XFB stays good. A
      // deferred copy writes later, and FlushPendingCopy then repeats this.
      if (entry.is_xfb_copy && copied_to_ram)
        entry.Rehash();
      // It is no longer the same as other textures with that hash.
      ForgetHash(entry);
    }
    ++it;
  }
}
