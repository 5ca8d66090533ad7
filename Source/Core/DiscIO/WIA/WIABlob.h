// Reads WIA images and their successor RVZ. Wii partitions are stored decrypted and without their
// hashes, so their form on the disc is rebuilt when it is asked for.

#pragma once

#include <map>

#include "DiscIO/BlobReader.h"
#include "DiscIO/Volumes/WiiEncryptionCache.h"
#include "DiscIO/WIA/WIAChunk.h"

namespace DiscIO
{
template <bool RVZ>
class WIARVZFileReader final : public BlobReader
{
public:
  static constexpr u32 MAGIC = RVZ ? 0x015A5652 : 0x01414957;  // "RVZ" or "WIA", and 1

  static std::unique_ptr<BlobReader> Create(DirectIOFile file, const std::string& path);
  WIARVZFileReader(DirectIOFile file, std::string path);

  BlobType GetBlobType() const override { return RVZ ? BlobType::RVZ : BlobType::WIA; }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return m_header_1.wia_file_size; }
  u64 GetDataSize() const override { return m_header_1.iso_file_size; }
  u64 GetBlockSize() const override { return m_header_2.chunk_size; }
  bool HasFastRandomAccessInBlock() const override { return false; }
  std::string GetCompressionMethod() const override;
  std::optional<int> GetCompressionLevel() const override { return m_header_2.compression_level; }

  bool Read(u64 offset, u64 length, u8* out) override;
  bool SupportsReadWiiDecrypted(u64 offset, u64 length, u64 partition_data_offset) const override;
  bool ReadWiiDecrypted(u64 offset, u64 length, u8* out, u64 partition_data_offset) override;

private:
  using GroupEntry = std::conditional_t<RVZ, WIA::RVZGroupEntry, WIA::WIAGroupEntry>;

  // A stretch of the disc, and the entry that describes it.
  struct Extent
  {
    u64 start;
    u64 end;
    const WIA::PartitionEntry* partition;
    const WIA::RawDataEntry* raw_data;
  };

  // A stretch of data that is stored as groups.
  struct Region
  {
    u64 start;
    u64 end;
    u64 group_size;
    WIA::GroupRange groups;
    u32 exception_lists;
  };

  bool Initialize();
  bool ReadHeader1();
  bool ReadHeader2();
  bool HasSupportedCompression() const;
  bool ReadPartitionEntries();
  template <typename Entry>
  bool ReadTable(const WIA::CompressedTable& table, u64 most_entries, std::vector<Entry>& entries);
  u64 MostRawDataEntries() const;
  u64 MostGroupEntries() const;
  std::vector<Extent> ListExtents() const;
  bool MapExtents();

  const Extent* FindExtent(u64 offset) const;
  const WIA::PartitionEntry* FindPartition(u64 partition_data_offset) const;
  bool ReadRawData(ReadCursor& cursor, const Extent& extent);
  bool ReadEncryptedGroup(ReadCursor& cursor, const Extent& extent);
  bool ReadFromGroups(ReadCursor& cursor, const Region& region);
  bool ReadFromGroup(ReadCursor& cursor, const Region& region, u64 group);
  bool ReadCompressedData(const WIA::Chunk::Description& chunk, u64 offset, u64 length, u8* out);

  DirectIOFile m_file;
  std::string m_path;
  WIA::Header1 m_header_1{};
  WIA::Header2 m_header_2{};
  std::vector<WIA::PartitionEntry> m_partitions;
  std::vector<WIA::RawDataEntry> m_raw_data;
  std::vector<GroupEntry> m_groups;
  std::map<u64, Extent> m_extents_by_end;

  WIA::Chunk m_chunk;
  WiiEncryptionCache m_encryption_cache;

  // Present while a Wii group is rebuilt, to collect the exceptions of the stored groups under it.
  struct Recording
  {
    std::vector<WIA::HashException> exceptions;
    std::optional<u64> last_group;
  };
  std::optional<Recording> m_recording;
};

using WIAFileReader = WIARVZFileReader<false>;
using RVZFileReader = WIARVZFileReader<true>;

extern template class WIARVZFileReader<false>;
extern template class WIARVZFileReader<true>;
}  // namespace DiscIO
