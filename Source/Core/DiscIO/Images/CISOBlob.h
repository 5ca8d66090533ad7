// CISO images store only the blocks that hold data, behind a map of one byte a block.

#pragma once

#include <array>

#include "Common/DirectIOFile.h"
#include "DiscIO/BlobReader.h"

namespace DiscIO
{
class CISOFileReader final : public BlobReader
{
public:
  static constexpr u32 MAGIC = 0x4F534943;  // "CISO"
  // With the two 4-byte fields before it, the map fills the header to exactly 0x8000 bytes, where
  // the first stored block begins.
  static constexpr u32 MAP_SIZE = 32760;

  struct Header
  {
    u32 magic;
    u32 block_size;
    std::array<u8, MAP_SIZE> map;
  };
  static_assert(sizeof(Header) == 0x8000);

  static std::unique_ptr<BlobReader> Create(DirectIOFile file);
  CISOFileReader(DirectIOFile file, const Header& header);

  BlobType GetBlobType() const override { return BlobType::CISO; }
  std::unique_ptr<BlobReader> CopyReader() const override { return Create(m_file.Duplicate()); }
  u64 GetRawSize() const override { return m_file_size; }
  // m_block_size is 64 bits wide, so the product doesn't wrap. It counts every slot of the map,
  // stored or not, and is therefore only an upper bound.
  u64 GetDataSize() const override { return m_block_size * MAP_SIZE; }
  DataSizeType GetDataSizeType() const override { return DataSizeType::UPPER_BOUND; }
  u64 GetBlockSize() const override { return m_block_size; }
  bool Read(u64 offset, u64 length, u8* out) override;

private:
  // Stored indices reach 32759 at most, so none can be mistaken for this.
  static constexpr u16 ABSENT = 0xFFFF;

  // Has to stay ahead of m_file_size, which the constructor initialises from it.
  DirectIOFile m_file;
  u64 m_file_size;
  u64 m_block_size;
  std::array<u16, MAP_SIZE> m_stored_index;
};
}  // namespace DiscIO
