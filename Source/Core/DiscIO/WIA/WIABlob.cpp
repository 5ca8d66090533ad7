/*
 * Serves reads of a disc image whose contents are stored as separately compressed groups.
 * Initialize checks the headers and tables, and MapExtents then indexes which entry covers which
 * part of the disc. Read moves a cursor through these extents. Raw data comes directly from its
 * groups, while partition data goes through m_encryption_cache, which gets the plain data from
 * ReadWiiDecrypted and then the hash exceptions that m_recording has gathered. Both paths meet in
 * ReadFromGroup, which decodes through m_chunk.
 */
#include "DiscIO/WIA/WIABlob.h"

#include <algorithm>
#include <bit>

#include "Common/Align.h"
#include "Common/Logging/Log.h"

namespace DiscIO
{
namespace
{
constexpr u32 READER_VERSION = 0x01'00'00'00;
constexpr u32 OLDEST_WIA_VERSION = 0x00'08'00'00;
constexpr u32 OLDEST_RVZ_VERSION = 0x00'03'00'00;

constexpr u64 SECTOR_SIZE = VolumeWii::BLOCK_SIZE;
constexpr u64 SECTOR_DATA_SIZE = VolumeWii::BLOCK_DATA_SIZE;
constexpr u64 SECTOR_HASH_SIZE = VolumeWii::BLOCK_HASH_SIZE;

// No disc is larger than a dual-layer Wii disc, whatever a damaged header may claim.
constexpr u64 LARGEST_DISC = 8'511'160'320;

constexpr std::array COMPRESSION_NAMES = {"", "Purge", "bzip2", "LZMA", "LZMA2", "Zstandard"};

// The big-endian form puts the major version in the first byte: 0x00080000 gives 0.08.00, and
// 0x00080002 gives 0.08.00.beta2.
std::string VersionToString(u32 version)
{
  const auto [major, minor, patch, beta] = std::bit_cast<std::array<u8, 4>>(WIA::U32(version));
  const std::string release = fmt::format("{}.{:02x}.{:02x}", major, minor, patch);
  return beta == 0x00 || beta == 0xFF ? release : fmt::format("{}.beta{}", release, beta);
}

// The size comes from the file's own headers, so it is checked against the file and against
// MAX_DECODED_SIZE before anything is allocated.
std::optional<std::vector<u8>> ReadHashedBytes(const DirectIOFile& file, u64 offset, u64 size,
                                               const SHA1::Hash& hash)
{
  if (!RangeFits(offset, size, file.GetSize()) || size > WIA::Chunk::MAX_DECODED_SIZE)
    return std::nullopt;
  std::vector<u8> bytes(size);
  if (!file.OffsetRead(offset, bytes.data(), size) || SHA1::Digest(bytes) != hash)
    return std::nullopt;
  return bytes;
}

// Records may be stored longer or shorter than this reader knows them.
template <typename Record>
Record ToRecord(std::span<const u8> stored)
{
  // Starts as zeros, so fields that a shorter record lacks read as zero.
  std::array<u8, sizeof(Record)> bytes{};
  std::ranges::copy(stored.first(std::min(stored.size(), bytes.size())), bytes.begin());
  return std::bit_cast<Record>(bytes);
}

// An exception's offset counts through the hash areas of a Wii group's blocks, 0x400 bytes each:
// 0xC14 is byte 0x14 of block 3. A hash that would run over the end of its block's area, such as
// one at 0x3F0, is refused. Exceptions before it have been written by then, so the caller has to
// discard the hashes on failure.
bool ApplyHashExceptions(std::span<const WIA::HashException> exceptions,
                         VolumeWii::GroupHashes hashes)
{
  for (const WIA::HashException& exception : exceptions)
  {
    const u64 in_block = exception.offset % SECTOR_HASH_SIZE;
    if (in_block + exception.hash.size() > SECTOR_HASH_SIZE)
      return false;
    std::ranges::copy(exception.hash,
                      reinterpret_cast<u8*>(&hashes[exception.offset / SECTOR_HASH_SIZE]) +
                          in_block);
  }
  return true;
}
}  // namespace

template <bool RVZ>
std::unique_ptr<BlobReader> WIARVZFileReader<RVZ>::Create(DirectIOFile file,
                                                          const std::string& path)
{
  auto reader = std::make_unique<WIARVZFileReader>(std::move(file), path);
  return reader->Initialize() ? std::move(reader) : nullptr;
}

template <bool RVZ>
WIARVZFileReader<RVZ>::WIARVZFileReader(DirectIOFile file, std::string path)
    : m_file(std::move(file)), m_path(std::move(path)), m_chunk(m_file), m_encryption_cache(*this)
{
}

// The copy goes through Create, so it reads and checks the headers and tables again, has its own
// decoding state, and can be null.
template <bool RVZ>
std::unique_ptr<BlobReader> WIARVZFileReader<RVZ>::CopyReader() const
{
  return Create(m_file.Duplicate(), m_path);
}

template <bool RVZ>
std::string WIARVZFileReader<RVZ>::GetCompressionMethod() const
{
  // HasSupportedCompression has already refused types that would index past the names.
  return COMPRESSION_NAMES[u32(m_header_2.compression_type.Get())];
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::Initialize()
{
  // The order matters. Tables are decompressed with the type and parameters from the second
  // header, the limit on groups needs the chunk size and the other two tables, and MapExtents
  // keeps pointers into m_partitions and m_raw_data, which must not change after it.
  return ReadHeader1() && ReadHeader2() && HasSupportedCompression() && ReadPartitionEntries() &&
         ReadTable(m_header_2.raw_data_entries, MostRawDataEntries(), m_raw_data) &&
         ReadTable(m_header_2.group_entries, MostGroupEntries(), m_groups) && MapExtents();
}

// A table describes the disc, so its size is bounded by the disc's before anything is allocated
// for it: a raw data entry covers at least a sector's worth of the disc outside the partitions,
// and each piece of the disc has a group for every chunk, and one more at either end.
template <bool RVZ>
u64 WIARVZFileReader<RVZ>::MostRawDataEntries() const
{
  return std::min<u64>(m_header_1.iso_file_size, LARGEST_DISC) / SECTOR_SIZE + 1;
}

template <bool RVZ>
u64 WIARVZFileReader<RVZ>::MostGroupEntries() const
{
  // A partition counts twice because it has two data ranges. Three raw data entries and one
  // partition make 5 pieces, which allows 11 groups on top of the disc's size in chunks.
  const u64 pieces = m_raw_data.size() + 2 * m_partitions.size();
  return std::min<u64>(m_header_1.iso_file_size, LARGEST_DISC) / m_header_2.chunk_size +
         2 * pieces + 1;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadHeader1()
{
  if (!m_file.OffsetRead(0, &m_header_1, sizeof(m_header_1)) || m_header_1.magic != MAGIC)
    return false;

  // The file must not demand a newer reader than this one, nor be in an older format than the
  // oldest that is supported.
  if (m_header_1.version_compatible > READER_VERSION ||
      m_header_1.version < (RVZ ? OLDEST_RVZ_VERSION : OLDEST_WIA_VERSION))
  {
    LOG_ERROR(DIO, "Unsupported version {} in {}", VersionToString(m_header_1.version), m_path);
    return false;
  }
  // The hash covers the fields in front of it, so it can't include itself.
  if (SHA1::Digest(&m_header_1, offsetof(WIA::Header1, header_1_hash)) != m_header_1.header_1_hash)
    return false;
  if (m_header_1.wia_file_size != m_file.GetSize())
  {
    LOG_ERROR(DIO, "File size is incorrect for {}", m_path);
    return false;
  }
  return true;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadHeader2()
{
  const std::optional<std::vector<u8>> stored = ReadHashedBytes(
      m_file, sizeof(m_header_1), m_header_1.header_2_size, m_header_1.header_2_hash);
  if (!stored)
    return false;

  m_header_2 = ToRecord<WIA::Header2>(*stored);
  // The parameters have to fit their array and must really have been stored, as ToRecord would
  // otherwise have filled in zeros for them.
  if (m_header_2.compressor_data_size > m_header_2.compressor_data.size() ||
      stored->size() < offsetof(WIA::Header2, compressor_data) + m_header_2.compressor_data_size)
  {
    return false;
  }

  const u32 chunk_size = m_header_2.chunk_size;
  if (chunk_size < SECTOR_SIZE || chunk_size > WIA::Chunk::MAX_DECODED_SIZE)
    return false;
  // Both formats allow whole Wii groups of 2 MiB. RVZ also allows powers of two from one sector
  // upwards, so 0x20000 is valid there but not in WIA.
  return chunk_size % VolumeWii::GROUP_SIZE == 0 || (RVZ && std::has_single_bit(chunk_size));
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::HasSupportedCompression() const
{
  using enum WIARVZCompressionType;
  const WIARVZCompressionType type = m_header_2.compression_type;
  // Each format lacks one method that the other has: RVZ has no Purge and WIA no Zstandard.
  if (type <= ZSTD && type != (RVZ ? PURGE : ZSTD))
    return true;
  LOG_ERROR(DIO, "Unsupported compression type {} in {}", u32(type), m_path);
  return false;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadPartitionEntries()
{
  const u64 entry_size = m_header_2.partition_entry_size;
  const std::optional<std::vector<u8>> stored =
      ReadHashedBytes(m_file, m_header_2.partition_entries_offset,
                      m_header_2.partition_count * entry_size, m_header_2.partition_entries_hash);
  if (!stored)
    return false;

  // An entry size of zero makes the stored table empty, so the loop ends at once instead of never
  // advancing.
  for (u64 offset = 0; offset < stored->size(); offset += entry_size)
  {
    const auto entry =
        ToRecord<WIA::PartitionEntry>(std::span(*stored).subspan(offset, entry_size));
    // ReadWiiDecrypted passes one cursor through the two ranges in turn, so they have to be in
    // disc order.
    if (entry.data[1].IsUsed() && entry.data[0].first_sector > entry.data[1].first_sector)
      return false;
    if (entry.data[0].IsUsed() || entry.data[1].IsUsed())
      m_partitions.push_back(entry);
  }
  return true;
}

// The table is decoded through m_chunk just as a group is, so the second header has to be loaded
// before this is called.
template <bool RVZ>
template <typename Entry>
bool WIARVZFileReader<RVZ>::ReadTable(const WIA::CompressedTable& table, u64 most_entries,
                                      std::vector<Entry>& entries)
{
  const u64 size = table.count * sizeof(Entry);
  if (table.count > most_entries || size > WIA::Chunk::MAX_DECODED_SIZE ||
      !RangeFits(table.offset, table.stored_size, m_header_1.wia_file_size))
  {
    return false;
  }
  entries.resize(table.count);
  return ReadCompressedData({table.offset, table.stored_size, size, m_header_2.compression_type}, 0,
                            size, reinterpret_cast<u8*>(entries.data()));
}

template <bool RVZ>
auto WIARVZFileReader<RVZ>::ListExtents() const -> std::vector<Extent>
{
  std::vector<Extent> extents;
  for (const WIA::PartitionEntry& partition : m_partitions)
  {
    for (const WIA::PartitionDataEntry& data : partition.data)
    {
      if (data.IsUsed())
        extents.push_back(
            {data.first_sector * SECTOR_SIZE, data.EndSector() * SECTOR_SIZE, &partition});
    }
  }
  for (const WIA::RawDataEntry& raw : m_raw_data)
  {
    // An empty extent could not be found by its own start, which would make MapExtents fail.
    if (raw.size != 0)
      extents.push_back({raw.offset, raw.offset + raw.size, nullptr, &raw});
  }
  return extents;
}

// Fails when two extents overlap: the start of one of them then leads to the other.
template <bool RVZ>
bool WIARVZFileReader<RVZ>::MapExtents()
{
  for (const Extent& extent : ListExtents())
  {
    // Extents that share an end overlap too, and the map can only hold one of them.
    if (!m_extents_by_end.emplace(extent.end, extent).second)
      return false;
  }
  // With [0, 10) and [5, 15), looking up 5 finds the first extent, because 10 is the nearest end
  // above 5. The second is then not found at its own start, and the file is refused.
  return std::ranges::all_of(m_extents_by_end, [this](const auto& entry) {
    return FindExtent(entry.second.start) == &entry.second;
  });
}

// Finds the extent with the nearest end above the offset. The offset may lie in a gap in front of
// that extent, so a caller that needs it inside has to check the start as well.
template <bool RVZ>
auto WIARVZFileReader<RVZ>::FindExtent(u64 offset) const -> const Extent*
{
  const auto found = m_extents_by_end.upper_bound(offset);
  return found != m_extents_by_end.end() ? &found->second : nullptr;
}

// A partition is identified by the exact start of its data, so an offset further inside it gives
// null.
template <bool RVZ>
const WIA::PartitionEntry* WIARVZFileReader<RVZ>::FindPartition(u64 partition_data_offset) const
{
  const Extent* extent = FindExtent(partition_data_offset);
  const WIA::PartitionEntry* partition = extent ? extent->partition : nullptr;
  if (!partition || partition->FirstSector() * SECTOR_SIZE != partition_data_offset)
    return nullptr;
  return partition;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::Read(u64 offset, u64 length, u8* out)
{
  if (!RangeFits(offset, length, GetDataSize()))
    return false;

  ReadCursor cursor{offset, length, out};
  // The first bytes of the disc are kept in the second header, and a read that goes beyond them
  // continues in the extents.
  if (offset < m_header_2.disc_header.size())
  {
    const u64 count = std::min(length, m_header_2.disc_header.size() - offset);
    std::copy_n(&m_header_2.disc_header[offset], count, out);
    cursor.Advance(count);
  }

  while (cursor.remaining != 0)
  {
    const u64 before = cursor.offset;
    const Extent* extent = FindExtent(cursor.offset);
    if (!extent || cursor.offset < extent->start)
      return false;
    if (!(extent->partition ? ReadEncryptedGroup(cursor, *extent) : ReadRawData(cursor, *extent)))
      return false;
    // A region with too few groups has nothing to give here.
    if (cursor.offset == before)
      return false;
  }
  return true;
}

// Raw data that starts at 0x80 has its groups counted from 0, so its first byte is found 0x80
// bytes into group 0.
template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadRawData(ReadCursor& cursor, const Extent& extent)
{
  // The groups of raw data lie on the disc's grid of sectors, wherever the data itself starts.
  return ReadFromGroups(cursor, {Common::AlignDown(extent.start, SECTOR_SIZE), extent.end,
                                 m_header_2.chunk_size, extent.raw_data->groups, 0});
}

// Reads no further than the end of one Wii group, so that each gets exactly its own exceptions.
template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadEncryptedGroup(ReadCursor& cursor, const Extent& extent)
{
  const WIA::PartitionEntry& entry = *extent.partition;
  // Covers both data ranges, even though the extent is only one of them, because offsets and Wii
  // groups are counted from the start of the partition.
  const VolumeWii::DecryptedPartition partition{
      entry.FirstSector() * SECTOR_SIZE,
      (entry.EndSector() - entry.FirstSector()) * SECTOR_DATA_SIZE, entry.title_key};
  const u64 offset = cursor.offset - partition.data_offset;
  // At 0x1FF000 into the partition, for example, at most 0x1000 bytes are left before the 2 MiB
  // group ends.
  const u64 count = std::min({cursor.remaining, extent.end - cursor.offset,
                              VolumeWii::GROUP_SIZE - offset % VolumeWii::GROUP_SIZE});

  bool exceptions_fit = true;
  // Exceptions hold offsets within their own Wii group, so each call starts with an empty list.
  m_recording = Recording{};
  const bool built = m_encryption_cache.ReadEncrypted(
      offset, count, cursor.out, partition, [&](VolumeWii::GroupHashes hashes, u64) {
        // The hashes are computed from the plain data, so by now ReadFromGroup has read that data
        // and filled the list.
        exceptions_fit = ApplyHashExceptions(m_recording->exceptions, hashes);
      });
  // Direct calls to ReadWiiDecrypted have no use for exceptions and must not record them.
  m_recording.reset();

  // The group was built with only some of its exceptions applied, so it must not be served from
  // the cache later.
  if (!exceptions_fit)
    m_encryption_cache.Forget();
  cursor.Advance(count);
  return built && exceptions_fit;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::SupportsReadWiiDecrypted(u64 offset, u64 length,
                                                     u64 partition_data_offset) const
{
  const WIA::PartitionEntry* partition = FindPartition(partition_data_offset);
  return partition &&
         RangeFits(offset, length,
                   (partition->EndSector() - partition->FirstSector()) * SECTOR_DATA_SIZE);
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadWiiDecrypted(u64 offset, u64 length, u8* out,
                                             u64 partition_data_offset)
{
  const WIA::PartitionEntry* partition = FindPartition(partition_data_offset);
  if (!partition)
    return false;

  // The chunk size counts sectors as they are on the disc, while partition groups are stored
  // without hashes: 2 MiB is 64 sectors, which hold 0x1F0000 bytes of data.
  const u64 group_size = m_header_2.chunk_size / SECTOR_SIZE * SECTOR_DATA_SIZE;
  // There is one list for each Wii group in the chunk, so two for 4 MiB, and still one when the
  // chunk is smaller than a Wii group.
  const u32 exception_lists = u32(std::max<u64>(1, group_size / VolumeWii::GROUP_DATA_SIZE));
  ReadCursor cursor{offset, length, out};
  // A request may begin in the first range and end in the second. A range that lies wholly before
  // the cursor leaves it unchanged.
  for (const WIA::PartitionDataEntry& data : partition->data)
  {
    if (!data.IsUsed())
      continue;
    const u64 start = (data.first_sector - partition->FirstSector()) * SECTOR_DATA_SIZE;
    const u64 end = start + data.sector_count * SECTOR_DATA_SIZE;
    if (!ReadFromGroups(cursor, {start, end, group_size, data.groups, exception_lists}))
      return false;
  }
  // Whatever lies beyond both ranges is still outstanding here, and makes the read fail.
  return cursor.remaining == 0;
}

// Reads the part of the cursor's range that lies in the region.
template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadFromGroups(ReadCursor& cursor, const Region& region)
{
  while (cursor.remaining != 0 && cursor.offset < region.end)
  {
    if (cursor.offset < region.start)
      return false;
    const u64 group = (cursor.offset - region.start) / region.group_size;
    // Running out of groups is not reported as an error here. Callers notice it because the cursor
    // stops short.
    if (group >= region.groups.count)
      break;
    if (!ReadFromGroup(cursor, region, group))
      return false;
  }
  return true;
}

template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadFromGroup(ReadCursor& cursor, const Region& region, u64 group)
{
  const u64 index = region.groups.first + group;
  if (index >= m_groups.size())
    return false;
  const GroupEntry& entry = m_groups[index];

  const u64 group_start = group * region.group_size;
  // The last group may be shorter: in a region of 0x30000 bytes with groups of 0x20000, group 1
  // has 0x10000.
  const u64 group_size = std::min(region.group_size, region.end - region.start - group_start);
  const u64 in_group = cursor.offset - region.start - group_start;
  const u64 count = std::min(cursor.remaining, group_size - in_group);
  u8* const out = cursor.out;
  cursor.Advance(count);

  // Nothing is stored for a group of zeros, so it has no exceptions to record either.
  if (entry.StoredSize() == 0)
  {
    std::fill_n(out, count, 0);
    return true;
  }

  const WIA::Chunk::Description chunk{
      .file_offset = entry.FileOffset(),
      .stored_size = entry.StoredSize(),
      .decoded_size = group_size,
      .type =
          entry.IsCompressed() ? m_header_2.compression_type.Get() : WIARVZCompressionType::NONE,
      .exception_lists = region.exception_lists,
      .packed_size = entry.PackedSize(),
      .data_offset = group_start,
  };
  if (!ReadCompressedData(chunk, in_group, count, out))
    return false;

  // A Wii group may be read in several pieces from one stored group, whose exceptions should be
  // added only once.
  if (m_recording && m_recording->last_group != index)
  {
    // A stored group may span several Wii groups, with a list for each, or start inside one.
    const u64 blocks_before = group_start % VolumeWii::GROUP_DATA_SIZE / SECTOR_DATA_SIZE;
    m_chunk.GetHashExceptions(m_recording->exceptions, in_group / VolumeWii::GROUP_DATA_SIZE,
                              u16(blocks_before * SECTOR_HASH_SIZE));
    m_recording->last_group = index;
  }
  return true;
}

// Selecting the chunk that is already loaded keeps what has been decoded, so successive reads from
// one group don't start over.
template <bool RVZ>
bool WIARVZFileReader<RVZ>::ReadCompressedData(const WIA::Chunk::Description& chunk, u64 offset,
                                               u64 length, u8* out)
{
  const auto parameters =
      std::span(m_header_2.compressor_data).first(m_header_2.compressor_data_size);
  return m_chunk.Select(chunk, parameters) && m_chunk.Read(offset, length, out);
}

// The member definitions are only visible in this file, so both forms that the header declares as
// extern are instantiated here.
template class WIARVZFileReader<false>;
template class WIARVZFileReader<true>;
}  // namespace DiscIO
