// A WBFS image is a small hard-disk partition, possibly split over several files, that stores the
// used parts of discs in large sectors. Only its first disc is read.

#pragma once

#include "DiscIO/BlobReader.h"
#include "DiscIO/Images/FileSequence.h"

namespace DiscIO
{
class WbfsFileReader final : public BlobReader
{
public:
  static constexpr u32 MAGIC = 0x53464257;  // "WBFS"

  static std::unique_ptr<BlobReader> Create(DirectIOFile file, const std::string& path);
  explicit WbfsFileReader(FileSequence files) : m_files(std::move(files)) {}

  BlobType GetBlobType() const override { return BlobType::WBFS; }
  std::unique_ptr<BlobReader> CopyReader() const override { return Open(m_files); }
  u64 GetRawSize() const override { return m_files.GetSize(); }
  u64 GetDataSize() const override { return LARGEST_DISC; }
  DataSizeType GetDataSizeType() const override { return DataSizeType::UPPER_BOUND; }
  u64 GetBlockSize() const override { return m_sector_size; }
  bool Read(u64 offset, u64 length, u8* out) override;

private:
  static constexpr u64 LARGEST_DISC = 0x2'3048'0000;

  static std::unique_ptr<BlobReader> Open(FileSequence files);
  bool ReadSectorTable();

  FileSequence m_files;
  u64 m_sector_size = 0;
  // For each sector-sized piece of the disc, the image's sector that holds it.
  std::vector<Common::BigEndian<u16>> m_sector_table;
};
}  // namespace DiscIO
