// Finds the picture to present. Usually one copy has made all of it; otherwise it is decoded from
// guest memory, and the copies that it is made of are laid over that.

#include <algorithm>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Textures/Cache/Drawing.h"
#include "VideoCommon/Textures/Cache/Placement.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureInfo.h"

namespace
{
// Returns an empty span if the size is zero, a row is too long for 32 bits or the range has no
// pointer. GetXFBTexture treats each of these as an invalid address.
std::span<const u8> FindInGuestMemory(u32 address, u32 width, u32 height, u32 stride)
{
  // Two neighbouring pixels share their chroma, so an odd width still needs the whole last pair: 5
  // pixels take 6 * 2 = 12 bytes.
  const u64 row_bytes = Common::AlignUp(u64{width}, 2) * XFB_BYTES_PER_PIXEL;
  if (row_bytes == 0 || row_bytes > UINT32_MAX || height == 0)
    return {};

  const u64 size = GuestRows{address, stride, u32(row_bytes), height}.Extent();
  const u8* const data = Core::System::GetInstance().GetMemory().GetPointerForRange(address, size);
  return {data, data ? size : 0};
}

// The entry may be larger than the requested picture, so this is the part to show, in texels of
// the host texture. Multiplying first keeps the fraction of the scale: 320 * 960 / 640 is 480, but
// dividing first would give 320.
Common::Rect XfbDisplayRect(const TCacheEntry& entry, u32 width, u32 height)
{
  return Common::Rect::FromSize(width * entry.texture->GetWidth() / entry.native_width,
                                height * entry.texture->GetHeight() / entry.native_height);
}

// Takes a pointer so that StitchCopiesInto can use it as a predicate on its list.
bool IsUpscaled(const TCacheEntry* entry)
{
  return entry->texture->GetWidth() != entry->native_width;
}

Common::Rect ToHostTexels(const Common::Rect& rect, const TCacheEntry& entry)
{
  return IsUpscaled(&entry) ? g_framebuffer_manager->ConvertEFBRectangle(rect) : rect;
}

// Draws the shared part of a copy over the target. Nothing happens if they share no pixel or if a
// scaled rectangle reaches outside its texture.
void Stitch(TCacheEntry& target, TCacheEntry& copy)
{
  const std::optional<Placement> place = PlaceInXFB(target, copy);
  if (!place)
    return;
  const Common::Rect source = ToHostTexels(place->source, copy);
  const Common::Rect destination = ToHostTexels(place->destination, target);
  if (!LiesInside(source, *copy.texture) || !LiesInside(destination, *target.texture))
    return;

  // Equal sizes can be copied texel for texel. Otherwise the copy is drawn scaled, through the
  // target's framebuffer, which is why CreateXfbFromMemory asks for a render target.
  if (source.GetWidth() == destination.GetWidth() && source.GetHeight() == destination.GetHeight())
    CopyLayers(*target.texture, destination, *copy.texture, source);
  else
    g_gfx->ScaleTexture(target.framebuffer.get(), destination, copy.texture.get(), source);

  copy.LinkWith(target);
  copy.last_used_frame = UNSTAMPED_FRAME;
}
}  // namespace

TCacheEntryPtr TextureCacheBase::GetXFBTexture(u32 address, u32 width, u32 height, u32 stride,
                                               Common::Rect* display_rect)
{
  const std::span<const u8> data = FindInGuestMemory(address, width, height, stride);
  if (data.empty())
  {
    LOG_ERROR(Video, "Trying to load XFB texture from invalid address {:#010x}", address);
    return nullptr;
  }

  TCacheEntryPtr entry = FindXfbCopy(address, width, height, stride);
  // A locked entry is not reused, since stitching could draw into it. A fresh one is decoded from
  // memory instead.
  const bool is_new = !entry || entry->IsLocked();
  if (is_new)
    entry = CreateXfbFromMemory(data, address, width, height, stride);
  if (!entry)
    return nullptr;

  // This also applies to an entry found in the cache, because more copies may have been made since
  // it was last shown.
  if (entry->is_ram_xfb)
  {
    StitchCopiesInto(*entry);
    entry->texture->FinishedRendering();
  }
  // A new entry is registered and dumped after the stitching, when its picture is complete. The
  // display rectangle also has to wait, as stitching can enlarge the texture.
  if (is_new)
  {
    AddDecodedEntry(entry);
    NameAndDumpCopy(*entry);
  }
  *display_rect = XfbDisplayRect(*entry, width, height);
  return entry;
}

// Looks among the entries at exactly this address for one with the same stride and at least the
// requested size. A candidate that no longer agrees with guest memory is dropped on the way.
TCacheEntryPtr TextureCacheBase::FindXfbCopy(u32 address, u32 width, u32 height, u32 stride)
{
  for (auto [it, end] = m_entries_by_address.equal_range(address); it != end;)
  {
    const TCacheEntry& entry = *it->second;
    const bool is_candidate = entry.is_xfb_copy && entry.memory_stride == stride &&
                              entry.native_width >= width && entry.native_height >= height &&
                              !entry.may_have_overlapping_copies;
    if (is_candidate && !entry.reference_changed && entry.MatchesGuestMemory())
      return it->second;
    // Invalidating removes the entry from the map, so the loop must go on from the returned
    // iterator.
    it = is_candidate ? InvalidateTexture(it) : std::next(it);
  }
  return nullptr;
}

TCacheEntryPtr TextureCacheBase::CreateXfbFromMemory(std::span<const u8> data, u32 address,
                                                     u32 width, u32 height, u32 stride)
{
  const TCacheEntryPtr entry =
      AllocateCacheEntry({.width = width, .height = height, .flags = TextureConfig::RENDER_TARGET});
  if (!entry)
    return nullptr;

  entry->address = address;
  entry->format = {TextureFormat::XFB};
  entry->force_full_hash = true;
  entry->native_width = width;
  entry->native_height = height;
  entry->native_levels = 1;
  // FindXfbCopy passes over entries with this flag, so it must be clear for this one to be found
  // again.
  entry->may_have_overlapping_copies = false;
  entry->SetXfbCopy(stride);
  entry->is_ram_xfb = true;
  // Hashing waits until the address, size and stride that describe the guest data are in place.
  entry->Rehash();

  const TextureLevel level = {data, u32(data.size()), width, height, width, height};
  if (!MayDecodeOnGPU() || !DecodeTextureOnGPU(*entry, level, TextureFormat::XFB, stride, {}))
  {
    const std::span<u8> pixels = GetDecodeBuffer(size_t{width} * height * DECODED_TEXEL_SIZE);
    // Rows in guest memory may lie further apart than the picture is wide, so this needs the
    // decoder that takes a stride.
    DecodeXFB(pixels, data, width, height, stride);
    entry->texture->Load(0, width, height, width, pixels);
  }
  return entry;
}

// Gathers the copies first and draws them afterwards, because the map yields them by address and
// they have to be drawn by age.
void TextureCacheBase::StitchCopiesInto(TCacheEntry& target)
{
  std::vector<TCacheEntry*> copies;
  const auto nearby = FindOverlappingTextures(target.address, target.size_in_bytes);
  for (Position it = nearby.begin(); it != nearby.end();)
  {
    TCacheEntry& copy = *it->second;
    if (&copy != &target && copy.IsCopy() && copy.memory_stride == target.memory_stride &&
        copy.Overlaps(target.address, target.size_in_bytes))
    {
      // A copy whose memory has since been overwritten would hide newer data, so it is dropped.
      // The target already holds what was decoded from memory.
      if (!copy.MatchesGuestMemory())
      {
        it = InvalidateTexture(it);
        continue;
      }
      copies.push_back(&copy);
    }
    ++it;
  }

  // Later copies go over earlier ones, as they did in guest memory.
  std::ranges::sort(copies, {}, &TCacheEntry::id);
  // One upscaled copy is enough to enlarge the target before anything is drawn, so that its extra
  // detail is kept.
  if (std::ranges::any_of(copies, IsUpscaled))
    ScaleEntryToEFB(target);
  for (TCacheEntry* const copy : copies)
    Stitch(target, *copy);
}
