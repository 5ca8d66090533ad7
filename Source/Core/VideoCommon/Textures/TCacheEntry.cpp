/*
 * Ties a cached host texture to the guest memory it came from and to related entries. The hash
 * covers the texture's own bytes, using the stride that the copy setters record. Links between
 * entries run both ways, and the destructor undoes them before the host objects go back to the
 * pool.
 */
#include "VideoCommon/Textures/TCacheEntry.h"

#include <algorithm>
#include <utility>

#include "Common/Assert.h"
#include "Common/Hash.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
constexpr u32 MIN_SAMPLES_PER_ROW = 4;
constexpr u64 ROW_HASH_FACTOR = 397;

const u8* FindGuestRange(u32 address, u64 size)
{
  return Core::System::GetInstance().GetMemory().GetPointerForRange(address, size);
}
}  // namespace

TCacheEntry::TCacheEntry(TexturePoolEntry host)
    : texture(std::move(host.texture)), framebuffer(std::move(host.framebuffer))
{
}

TCacheEntry::~TCacheEntry()
{
  // The set is emptied before the walk, and each linked entry forgets this one, so no pointer to a
  // destroyed entry stays behind.
  for (TCacheEntry* const linked : std::exchange(references, {}))
    linked->references.erase(this);

  ASSERT_MSG(Video, g_texture_cache, "Texture cache destroyed before TCacheEntry was destroyed");
  if (g_texture_cache)
    g_texture_cache->ReleaseToPool(*this);
}

std::optional<u64> TCacheEntry::CalculateHash() const
{
  const u32 bytes_per_row = BytesPerRow();
  const u32 rows = NumBlocksY();
  if (size_in_bytes == 0 || bytes_per_row == 0 || rows == 0)
    return std::nullopt;

  const u32 samples = force_full_hash ? 0 : u32(g_active_video_config.SafeTextureCacheColorSamples);
  if (memory_stride == bytes_per_row)
  {
    const u8* const data = FindGuestRange(address, size_in_bytes);
    return data ? std::optional(GetHash64(data, size_in_bytes, samples)) : std::nullopt;
  }

  // What lies between the rows belongs to somebody else.
  const u8* const data = FindGuestRange(address, u64{rows - 1} * memory_stride + bytes_per_row);
  if (!data)
    return std::nullopt;
  // The sample budget is shared among the rows, with a minimum: 512 samples over 64 rows give 8
  // each, over 256 rows 4 instead of 2. Zero stays zero, as the minimum would turn a forced full
  // hash into a sampled one.
  const u32 row_samples = samples == 0 ? 0 : std::max(samples / rows, MIN_SAMPLES_PER_ROW);
  u64 result = size_in_bytes;
  for (size_t row = 0; row < rows; ++row)
  {
    // Multiplying before mixing in the next row makes the order of rows count.
    result = (result * ROW_HASH_FACTOR) ^
             GetHash64(data + row * memory_stride, bytes_per_row, row_samples);
  }
  return result;
}

void TCacheEntry::Rehash()
{
  // Memory that cannot be hashed gives 0 in both fields.
  base_hash = hash = CalculateHash().value_or(0);
}

void TCacheEntry::SetEfbCopy(u32 stride)
{
  is_efb_copy = true;
  is_xfb_copy = false;
  SetCopyStride(stride);
}

void TCacheEntry::SetXfbCopy(u32 stride)
{
  is_efb_copy = false;
  is_xfb_copy = true;
  SetCopyStride(stride);
}

void TCacheEntry::SetCopyStride(u32 stride)
{
  is_ram_xfb = false;
  memory_stride = stride;
  ASSERT_MSG(Video, memory_stride >= BytesPerRow(), "Memory stride is too small");
  // Counts whole strides, gaps included: 120 rows of blocks at a stride of 640 make 76800 bytes.
  size_in_bytes = memory_stride * NumBlocksY();
}

void TCacheEntry::LinkWith(TCacheEntry& other)
{
  references.insert(&other);
  other.references.insert(this);
}

void TCacheEntry::DoState(PointerWrap& p)
{
  // Loading reads the fields in the order in which saving wrote them, so both follow this one
  // sequence. The host objects and the links are not part of it.
  p.Do(address, size_in_bytes, base_hash, hash, format.texture_format, format.palette_format,
       memory_stride);
  p.Do(is_efb_copy, is_custom_texture, may_have_overlapping_copies, invalidated, has_arbitrary_mips,
       force_full_hash, is_xfb_copy, is_ram_xfb);
  p.Do(id, reference_changed, native_width, native_height, native_levels, last_used_frame);
}
