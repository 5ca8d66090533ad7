// GCZ images: blocks of a fixed size, each deflated or stored as it is, behind a table of their
// positions and a table of their checksums.

#pragma once

#include <span>

#include "Common/DirectIOFile.h"
#include "DiscIO/Images/SectorReader.h"

namespace DiscIO
{
class CompressedBlobReader final : public SectorReader
{
public:
  static constexpr u32 MAGIC = 0xB10BC001;

  struct Header
  {
    u32 magic;
    u32 sub_type;
    // Serves as the end of the last block, which has no following pointer to measure against.
    u64 compressed_data_size;
    u64 data_size;
    u32 block_size;
    u32 block_count;
  };
  // The header is read from the file straight into this struct, so its layout must match byte for
  // byte.
  static_assert(sizeof(Header) == 32);

  static std::unique_ptr<BlobReader> Create(DirectIOFile file, const std::string& path);
  CompressedBlobReader(DirectIOFile file, std::string path);

  BlobType GetBlobType() const override { return BlobType::GCZ; }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return m_file_size; }
  u64 GetDataSize() const override { return m_header.data_size; }
  u64 GetBlockSize() const override { return m_header.block_size; }
  bool HasFastRandomAccessInBlock() const override { return false; }
  std::string GetCompressionMethod() const override { return "Deflate"; }

private:
  // Has to succeed before any read: until it sets the sector size, SectorReader::Read fails.
  bool ReadTables();
  u64 DataAreaOffset() const;
  std::optional<u32> GetBlockCompressedSize(u64 block) const;

  bool GetBlock(u64 block, u8* out) override;
  bool IsWholeStoredBlock(u64 block, u32 stored_size) const;
  bool ReadStoredBytes(u64 block, std::span<u8> stored);
  bool Inflate(u64 block, std::span<u8> stored, u8* out) const;

  DirectIOFile m_file;
  u64 m_file_size;
  std::string m_path;
  Header m_header{};
  // Positions counted from DataAreaOffset, not from the start of the file. The top bit marks a
  // block that was stored without deflating.
  std::vector<u64> m_block_pointers;
  // Adler-32 of each block's bytes as stored, so it is checked before inflating.
  std::vector<u32> m_checksums;
  std::vector<u8> m_stored_bytes;
};
}  // namespace DiscIO
