// The records of WIA and RVZ files. Both describe a disc as regions (raw data, or a Wii partition's
// decrypted data) that are cut into groups, each compressed on its own.

#pragma once

#include <array>

#include "Common/Crypto/SHA1.h"
#include "Common/Swap.h"

namespace DiscIO
{
enum class WIARVZCompressionType : u32
{
  NONE,
  PURGE,
  BZIP2,
  LZMA,
  LZMA2,
  ZSTD,
};

namespace WIA
{
using U16 = Common::BigEndian<u16>;
using U32 = Common::BigEndian<u32>;
using U64 = Common::BigEndian<u64>;

struct Header1
{
  u32 magic;
  U32 version;
  // The oldest reader that can read the file.
  U32 version_compatible;
  U32 header_2_size;
  SHA1::Hash header_2_hash;
  U64 iso_file_size;
  U64 wia_file_size;
  SHA1::Hash header_1_hash;
};
static_assert(sizeof(Header1) == 72);

// A table that is stored as one compressed stream.
struct CompressedTable
{
  U32 count;
  U64 offset;
  U32 stored_size;
};

struct Header2
{
  U32 disc_type;
  Common::BigEndian<WIARVZCompressionType> compression_type;
  Common::BigEndian<s32> compression_level;
  // The disc bytes that one group covers.
  U32 chunk_size;
  std::array<u8, 0x80> disc_header;
  U32 partition_count;
  U32 partition_entry_size;
  U64 partition_entries_offset;
  SHA1::Hash partition_entries_hash;
  CompressedTable raw_data_entries;
  CompressedTable group_entries;
  u8 compressor_data_size;
  std::array<u8, 7> compressor_data;
};
static_assert(sizeof(Header2) == 220);

// A region's groups are consecutive entries of the group table.
struct GroupRange
{
  U32 first;
  U32 count;
};

struct PartitionDataEntry
{
  bool IsUsed() const { return sector_count != 0; }
  u64 EndSector() const { return u64{first_sector} + sector_count; }

  U32 first_sector;
  U32 sector_count;
  GroupRange groups;
};

struct PartitionEntry
{
  u64 FirstSector() const { return data[0].first_sector; }
  u64 EndSector() const { return data[data[1].IsUsed() ? 1 : 0].EndSector(); }

  std::array<u8, 16> title_key;
  std::array<PartitionDataEntry, 2> data;
};
static_assert(sizeof(PartitionEntry) == 48);

struct RawDataEntry
{
  U64 offset;
  U64 size;
  GroupRange groups;
};
static_assert(sizeof(RawDataEntry) == 24);

// A group with no stored bytes is all zeros.
struct WIAGroupEntry
{
  u64 FileOffset() const { return u64{offset_in_words} * 4; }
  u32 StoredSize() const { return stored_size; }
  bool IsCompressed() const { return true; }
  u32 PackedSize() const { return 0; }

  U32 offset_in_words;
  U32 stored_size;
};

struct RVZGroupEntry
{
  static constexpr u32 COMPRESSED = 1u << 31;

  u64 FileOffset() const { return u64{offset_in_words} * 4; }
  u32 StoredSize() const { return flag_and_stored_size & ~COMPRESSED; }
  bool IsCompressed() const { return flag_and_stored_size & COMPRESSED; }
  u32 PackedSize() const { return packed_size; }

  U32 offset_in_words;
  U32 flag_and_stored_size;
  // The size of the pack stream that the group decompresses to, or 0 when it is not packed.
  U32 packed_size;
};

// A hash on the disc that differs from the one that its data gives.
struct HashException
{
  // Into the hash blocks that the list covers, laid end to end.
  U16 offset;
  SHA1::Hash hash;
};
static_assert(sizeof(HashException) == 22);
}  // namespace WIA
}  // namespace DiscIO
