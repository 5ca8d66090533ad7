// A Wii disc. Its partitions store their data in blocks of hashes and data, normally encrypted.
// The hashes form a tree: H0 over a block's data, H1 over eight blocks, H2 over a group of 64, and
// the partition's H3 table over the groups.

#pragma once

#include <array>
#include <functional>

#include "Common/Crypto/AES.h"
#include "Common/Lazy.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volumes/VolumeDisc.h"

namespace DiscIO
{
class VolumeWii final : public VolumeDisc
{
public:
  static constexpr u64 BLOCK_SIZE = 0x8000;
  static constexpr u64 BLOCK_HASH_SIZE = 0x400;
  static constexpr u64 BLOCK_DATA_SIZE = BLOCK_SIZE - BLOCK_HASH_SIZE;
  static constexpr u64 BLOCKS_PER_SUBGROUP = 8;
  static constexpr u64 BLOCKS_PER_GROUP = 64;
  static constexpr u64 GROUP_SIZE = BLOCKS_PER_GROUP * BLOCK_SIZE;
  static constexpr u64 GROUP_DATA_SIZE = BLOCKS_PER_GROUP * BLOCK_DATA_SIZE;
  static constexpr u64 H3_TABLE_SIZE = 0x18000;

  struct HashBlock
  {
    std::array<SHA1::Hash, 31> h0;
    std::array<u8, 20> padding_0;
    std::array<SHA1::Hash, 8> h1;
    std::array<u8, 32> padding_1;
    std::array<SHA1::Hash, 8> h2;
    std::array<u8, 32> padding_2;
  };
  static_assert(sizeof(HashBlock) == BLOCK_HASH_SIZE);

  using BlockData = std::array<u8, BLOCK_DATA_SIZE>;
  using GroupData = std::span<const BlockData, BLOCKS_PER_GROUP>;
  using GroupHashes = std::span<HashBlock, BLOCKS_PER_GROUP>;

  // A partition whose decrypted data a reader can supply.
  struct DecryptedPartition
  {
    u64 data_offset;
    u64 decrypted_size;
    IOS::HLE::AESKey key;
  };

  explicit VolumeWii(std::unique_ptr<BlobReader> reader);

  bool Read(u64 offset, u64 length, u8* out, const Partition& partition) const override;
  const FileSystem* GetFileSystem(const Partition& partition) const override;

  VolumeType GetVolumeType() const override { return VolumeType::WiiDisc; }
  std::string GetGameTDBID(const Partition& partition = NO_PARTITION) const override;
  Region GetRegion() const override;
  bool IsDatelDisc() const override { return m_game_partition == NO_PARTITION; }
  SHA1::Hash GetSyncHash() const override;
  LocalizedTexts GetLongNames() const override;
  std::vector<u32> GetBanner(u32* width, u32* height) const override;

  bool HasWiiHashes() const override { return m_has_hashes; }
  bool HasWiiEncryption() const override { return m_has_encryption; }
  u32 GetOffsetShift() const override { return WII_OFFSET_SHIFT; }
  std::vector<Partition> GetPartitions() const override;
  Partition GetGamePartition() const override { return m_game_partition; }
  std::optional<u32> GetPartitionType(const Partition& partition) const override;
  u64 PartitionOffsetToRawOffset(u64 offset, const Partition& partition) const override;

  std::optional<u64> GetTitleID(const Partition& partition = NO_PARTITION) const override;
  const IOS::HLE::TicketReader& GetTicket(const Partition& partition) const override;
  const IOS::HLE::TMDReader& GetTMD(const Partition& partition) const override;
  const std::vector<u8>& GetCertificateChain(const Partition& partition) const override;

  bool CheckH3TableIntegrity(const Partition& partition) const override;
  bool CheckBlockIntegrity(u64 block_index, const Partition& partition) const override;
  bool CheckBlockIntegrity(u64 block_index, const u8* raw_block,
                           const Partition& partition) const override;

  // The byte's block plus its place in that block's data, which is one hash block short of where
  // the byte itself lies. The drive's timing is built on this figure.
  static u64 HashedOffsetToRawOffset(u64 offset, const Partition& partition, u64 data_offset);

  // Fills zeroed hash blocks. `read_block` is called for each block before it is hashed, so that
  // reading and hashing overlap; its first failure ends the work.
  static bool HashGroup(GroupData data, GroupHashes hashes,
                        const std::function<bool(size_t block)>& read_block = {});

  // Builds the group whose decrypted data starts at `offset` as a pressed disc would hold it.
  static bool EncryptGroup(u64 offset, const DecryptedPartition& partition, BlobReader& reader,
                           std::span<u8, GROUP_SIZE> out,
                           const std::function<void(GroupHashes)>& adjust_hashes = {});

private:
  // Nothing but the type is read before it is needed.
  struct PartitionDetails
  {
    PartitionDetails(const VolumeWii& volume, Partition partition, u32 partition_type);

    u32 type;
    Common::Lazy<u64> raw_data_offset;
    Common::Lazy<IOS::HLE::TicketReader> ticket;
    Common::Lazy<IOS::HLE::TMDReader> tmd;
    Common::Lazy<std::vector<u8>> certificate_chain;
    Common::Lazy<std::vector<u8>> h3_table;
    Common::Lazy<std::unique_ptr<AES::Context>> key;
    Common::Lazy<std::unique_ptr<FileSystem>> file_system;
  };

  void ReadPartitionGroup(u32 group);
  const PartitionDetails* FindPartition(const Partition& partition) const;

  std::vector<u8> ReadHeaderItem(const Partition& partition, u64 offset_field, u64 size) const;
  u64 LoadRawDataOffset(const Partition& partition) const;
  IOS::HLE::TicketReader LoadTicket(const Partition& partition) const;
  IOS::HLE::TMDReader LoadTMD(const Partition& partition) const;
  std::vector<u8> LoadCertificateChain(const Partition& partition) const;
  std::vector<u8> LoadH3Table(const Partition& partition) const;

  bool ReadHashedData(ReadCursor cursor, const PartitionDetails& partition) const;
  bool LoadBlockData(u64 raw_offset, const AES::Context* key) const;

  bool m_has_hashes;
  bool m_has_encryption;
  std::map<Partition, PartitionDetails> m_partitions;
  Partition m_game_partition;

  mutable std::optional<u64> m_held_block_offset;
  mutable BlockData m_held_block{};
};
}  // namespace DiscIO
