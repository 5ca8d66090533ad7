/*
 * Presents the disc embedded after the header as if it began at offset 0. The constructor loads
 * the file system table and corrects its file offsets once. Each Read then fetches the raw bytes
 * and lays the corrected table and two header words over them, so the image file itself is never
 * changed.
 */
#include "DiscIO/Images/TGCBlob.h"

#include <algorithm>
#include <span>

#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystemGCWii.h"

namespace DiscIO
{
namespace
{
// Replaces the bytes of a finished read that lie under a patch at `patch_offset` of the disc.
void Overlay(const ReadCursor& read, u64 patch_offset, std::span<const u8> patch)
{
  // For a read of 16 bytes at 100 and a 4-byte patch at 98, start is 100 and end is 102, so the
  // patch's last 2 bytes go to the front of the output.
  const u64 start = std::max(read.offset, patch_offset);
  const u64 end = std::min(read.offset + read.remaining, patch_offset + patch.size());
  if (start < end)
    std::copy_n(&patch[start - patch_offset], end - start, read.out + (start - read.offset));
}

void OverlayWord(const ReadCursor& read, u64 patch_offset, u32 value)
{
  u8 bytes[sizeof(value)];
  Common::WriteBigEndian<u32>(bytes, value);
  Overlay(read, patch_offset, bytes);
}
}  // namespace

std::unique_ptr<BlobReader> TGCFileReader::Create(DirectIOFile file)
{
  Header header;
  // The header must fit in the file, or GetDataSize would wrap below zero.
  if (!file.OffsetRead(0, &header, sizeof(header)) || header.magic != MAGIC ||
      header.header_size > file.GetSize())
  {
    return nullptr;
  }
  return std::make_unique<TGCFileReader>(std::move(file), header);
}

TGCFileReader::TGCFileReader(DirectIOFile file, const Header& header)
    : m_file(std::move(file)), m_file_size(m_file.GetSize()), m_header(header)
{
  LoadRebasedFST();
}

void TGCFileReader::LoadRebasedFST()
{
  // If the table cannot be loaded, m_fst stays empty and reads return the stored bytes there.
  if (!RangeFits(m_header.fst_offset, m_header.fst_size, m_file_size))
    return;
  m_fst.resize(m_header.fst_size);
  if (!m_file.OffsetRead(m_header.fst_offset, m_fst.data(), m_fst.size()))
    m_fst.clear();
  if (m_fst.size() < sizeof(FSTEntry))
    return;

  // May wrap, which still adds up correctly in 32 bits: 0x9000 - 0x8000 - 0x4000 is 0xFFFFD000,
  // and a file at 0x4100 moves to 0x1100.
  const u32 shift =
      m_header.file_area_offset - m_header.header_size - m_header.file_area_virtual_offset;
  auto* const entries = reinterpret_cast<FSTEntry*>(m_fst.data());
  // The root entry holds the number of entries, limited here to what was loaded.
  const size_t count = std::min<size_t>(m_fst.size() / sizeof(FSTEntry), entries[0].size_or_next);
  for (FSTEntry& entry : std::span(entries, count))
  {
    if (!entry.IsDirectory())
      entry.offset_or_parent = entry.offset_or_parent + shift;
  }
}

bool TGCFileReader::Read(u64 offset, u64 length, u8* out)
{
  if (!RangeFits(offset, length, GetDataSize()) ||
      !m_file.OffsetRead(offset + m_header.header_size, out, length))
  {
    return false;
  }

  const ReadCursor read{offset, length, out};
  const u32 fst_offset = m_header.fst_offset - m_header.header_size;
  OverlayWord(read, DiscHeader::DOL_OFFSET, m_header.dol_offset - m_header.header_size);
  OverlayWord(read, DiscHeader::FST_OFFSET, fst_offset);
  Overlay(read, fst_offset, m_fst);
  return true;
}
}  // namespace DiscIO
