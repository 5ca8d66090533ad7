/*
 * Reads the first disc of a WBFS image, whose sectors may lie in any order and across several
 * files. Create gathers the files, and Open hands out a reader only if ReadSectorTable accepts the
 * header and loads the table. Read depends on that: it divides by the sector size and looks up
 * where each sector is stored.
 */
#include "DiscIO/Images/WbfsBlob.h"

#include <algorithm>
#include <array>

#include "Common/Align.h"
#include "Common/Logging/Log.h"

namespace DiscIO
{
namespace
{
// Counts the first file too, so the digit in the file name stops at 9.
constexpr size_t MAX_FILES = 10;
constexpr u64 MIN_SECTOR_SIZE = 0x8000;
// Each disc's record starts with a copy of its header.
constexpr u64 DISC_HEADER_COPY_SIZE = 256;

struct Header
{
  u32 magic;
  Common::BigEndian<u32> hd_sector_count;
  u8 hd_sector_shift;
  u8 wbfs_sector_shift;
  std::array<u8, 2> unused;
  std::array<u8, 500> disc_table;
};
static_assert(sizeof(Header) == 512);

// "game.wbfs" goes on in "game.wbf1", "game.wbf2" and so on.
void OpenAdditionalFiles(FileSequence& files, std::string path)
{
  while (path.size() > 3 && files.GetFileCount() < MAX_FILES)
  {
    // With one file open this gives "1", with two "2"; the search ends at the first file that
    // cannot be opened.
    path.back() = char('0' + files.GetFileCount());
    DirectIOFile file(path, DirectIOFile::AccessMode::Read);
    if (!file.IsOpen())
      break;
    files.Append(std::move(file));
  }
}
}  // namespace

std::unique_ptr<BlobReader> WbfsFileReader::Create(DirectIOFile file, const std::string& path)
{
  if (!file.IsOpen())
    return nullptr;
  FileSequence files;
  files.Append(std::move(file));
  OpenAdditionalFiles(files, path);
  return Open(std::move(files));
}

std::unique_ptr<BlobReader> WbfsFileReader::Open(FileSequence files)
{
  auto reader = std::make_unique<WbfsFileReader>(std::move(files));
  return reader->ReadSectorTable() ? std::move(reader) : nullptr;
}

bool WbfsFileReader::ReadSectorTable()
{
  Header header;
  // The shifts are limited before use, because shifting a 64-bit value by 64 or more is undefined.
  if (!m_files.Read(0, sizeof(header), &header) || header.magic != MAGIC ||
      header.hd_sector_shift >= 32 || header.wbfs_sector_shift >= 32)
  {
    return false;
  }

  const u64 hd_sector_size = u64{1} << header.hd_sector_shift;
  m_sector_size = u64{1} << header.wbfs_sector_shift;
  // The sizes have to match exactly, so an image with one of its files absent is rejected here.
  if (m_files.GetSize() != header.hd_sector_count * hd_sector_size ||
      m_sector_size < MIN_SECTOR_SIZE || header.disc_table[0] == 0)
  {
    return false;
  }

  m_sector_table.resize(Common::DivideRoundingUp(LARGEST_DISC, m_sector_size));
  // The first disc's record starts one hard disk sector into the image, and its table follows the
  // header copy.
  return m_files.Read(hd_sector_size + DISC_HEADER_COPY_SIZE, m_sector_table.size() * sizeof(u16),
                      m_sector_table.data());
}

bool WbfsFileReader::Read(u64 offset, u64 length, u8* out)
{
  if (!RangeFits(offset, length, LARGEST_DISC))
    return false;

  for (ReadCursor cursor{offset, length, out}; cursor.remaining != 0;)
  {
    // An entry of 0 is not special: such a piece reads as the start of the image.
    const u64 sector = m_sector_table[cursor.offset / m_sector_size];
    const u64 in_sector = cursor.offset % m_sector_size;
    // With 0x200000-byte sectors, offset 0x450000 is 0x50000 into sector 2. If the table's entry
    // for it is 7, the bytes are at 0xE50000.
    const u64 position = sector * m_sector_size + in_sector;
    // Stops at the end of the sector, as the next one may be stored elsewhere.
    const u64 count = std::min(cursor.remaining, m_sector_size - in_sector);
    if (!RangeFits(position, count, m_files.GetSize()))
    {
      LOG_ERROR(DIO, "Read beyond end of disc");
      return false;
    }
    if (!m_files.Read(position, count, cursor.out))
      return false;
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
