// An NFS image stores the used blocks of a Wii disc, each encrypted on its own, in the numbered
// files of a folder named "content". The key lies beside that folder, in "code/htk.bin".

#pragma once

#include <array>

#include "Common/Crypto/AES.h"
#include "DiscIO/BlobReader.h"
#include "DiscIO/Images/FileSequence.h"

namespace DiscIO
{
class NFSFileReader final : public BlobReader
{
public:
  static constexpr u32 MAGIC = 0x53474745;  // "EGGS"
  static constexpr u64 BLOCK_SIZE = 0x8000;

  using Key = std::array<u8, AES::BLOCK_SIZE>;

  // A run of disc blocks. The runs are stored one after the other; other blocks read as zeros.
  struct BlockRange
  {
    Common::BigEndian<u32> first;
    Common::BigEndian<u32> count;
  };

  static std::unique_ptr<BlobReader> Create(DirectIOFile first_file, const std::string& path);
  NFSFileReader(std::vector<BlockRange> ranges, FileSequence files, const Key& key, u64 raw_size);

  BlobType GetBlobType() const override { return BlobType::NFS; }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return m_raw_size; }
  u64 GetDataSize() const override { return m_data_size; }
  DataSizeType GetDataSizeType() const override { return DataSizeType::LOWER_BOUND; }
  u64 GetBlockSize() const override { return BLOCK_SIZE; }
  bool HasFastRandomAccessInBlock() const override { return false; }
  bool Read(u64 offset, u64 length, u8* out) override;

private:
  std::optional<u64> FindStoredBlock(u64 block) const;
  bool LoadBlock(u64 block);

  std::vector<BlockRange> m_ranges;
  FileSequence m_files;
  Key m_key;
  std::unique_ptr<AES::Context> m_decryptor;
  u64 m_raw_size;
  u64 m_data_size = 0;

  std::optional<u64> m_held_block;
  std::array<u8, BLOCK_SIZE> m_encrypted;
  std::array<u8, BLOCK_SIZE> m_decrypted;
};
}  // namespace DiscIO
