// A TGC image embeds a GameCube disc behind a header of its own. The embedded disc's offsets were
// written for another position, so they are corrected as they are read.

#pragma once

#include <array>
#include <vector>

#include "Common/DirectIOFile.h"
#include "DiscIO/BlobReader.h"

namespace DiscIO
{
class TGCFileReader final : public BlobReader
{
public:
  static constexpr u32 MAGIC = 0xA2380FAE;

  struct Header
  {
    using Word = Common::BigEndian<u32>;

    u32 magic;
    Word unused_1;
    Word header_size;
    Word unused_2;
    Word fst_offset;
    Word fst_size;
    Word unused_3;
    Word dol_offset;
    Word unused_4;
    Word file_area_offset;
    std::array<Word, 3> unused_5;
    Word file_area_virtual_offset;
  };
  static_assert(sizeof(Header) == 56);

  static std::unique_ptr<BlobReader> Create(DirectIOFile file);
  TGCFileReader(DirectIOFile file, const Header& header);

  BlobType GetBlobType() const override { return BlobType::TGC; }
  std::unique_ptr<BlobReader> CopyReader() const override { return Create(m_file.Duplicate()); }
  u64 GetRawSize() const override { return m_file_size; }
  u64 GetDataSize() const override { return m_file_size - m_header.header_size; }
  bool Read(u64 offset, u64 length, u8* out) override;

private:
  void LoadRebasedFST();

  DirectIOFile m_file;
  u64 m_file_size;
  Header m_header;
  std::vector<u8> m_fst;
};
}  // namespace DiscIO
