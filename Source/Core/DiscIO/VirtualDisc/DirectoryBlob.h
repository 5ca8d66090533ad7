// Presents an extracted game folder as a disc, or rebuilds an opened disc so that patches can
// change it. Only the headers and tables are held in memory; files are read from where they are.

#pragma once

#include "DiscIO/BlobReader.h"
#include "DiscIO/VirtualDisc/VirtualPartition.h"
#include "DiscIO/Volumes/WiiEncryptionCache.h"

namespace DiscIO
{
// Whether the path names the sys/main.dol of an extracted disc. The partition root holds "sys", and
// the disc root holds the partition root; both end in a separator.
bool IsExtractedDiscPath(const std::string& dol_path, std::string* partition_root = nullptr,
                         std::string* disc_root = nullptr);

// "DATA", "UPDATE", "CHANNEL", "P" and a number, or "P-" and four characters.
std::optional<u32> PartitionTypeFromFolderName(std::string_view name);

class DirectoryBlobReader final : public BlobReader, private DiscContentOwner
{
public:
  static std::unique_ptr<BlobReader> Create(const std::string& dol_path);
  static std::unique_ptr<BlobReader> CreateFromVolume(std::unique_ptr<Volume> volume,
                                                      const RebuildHooks& hooks = {});

  explicit DirectoryBlobReader(std::unique_ptr<Volume> wrapped_volume = nullptr);

  BlobType GetBlobType() const override { return BlobType::DIRECTORY; }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return 0; }
  u64 GetDataSize() const override { return m_disc.size; }

  bool Read(u64 offset, u64 length, u8* out) override;
  bool SupportsReadWiiDecrypted(u64 offset, u64 length, u64 partition_data_offset) const override;
  bool ReadWiiDecrypted(u64 offset, u64 length, u8* out, u64 partition_data_offset) override;

private:
  struct Disc
  {
    // By raw offset. A Wii partition's data area is one piece here.
    DiscContentSet contents;
    std::map<u64, VirtualPartition> partitions_by_data_offset;
    bool encrypted = false;
    u64 size = 0;
  };

  struct TypedPartition
  {
    VirtualPartition partition;
    u32 type;
  };

  bool ReadSource(const PartitionSource& source, u64 position, u64 length, u8* out) override;
  bool ReadSource(const VolumeSource& source, u64 position, u64 length, u8* out) override;

  void BecomeGameCubeDisc(VirtualPartition game);
  bool BecomeWiiDiscFromFolders(VirtualPartition game, const std::string& disc_root);
  bool BecomeWiiDiscFromVolume(VirtualPartition game);

  void SetNonPartitionHeader(const VirtualPartition& game, const std::vector<u8>& given);
  void SetRegionData(const std::vector<u8>& data, std::string_view source_name);
  void LayOutPartitions(std::vector<TypedPartition> partitions);
  u64 PlacePartition(VirtualPartition partition, u64 offset);
  void WritePartitionHeader(VirtualPartition& partition, u64 offset);

  Disc m_disc;
  std::unique_ptr<Volume> m_wrapped_volume;
  WiiEncryptionCache m_encryption_cache;
};
}  // namespace DiscIO
