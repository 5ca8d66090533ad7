/*
 * Presents a CISO image as a full disc: the header's map is turned into block positions once, and
 * reads then fill absent blocks with zeros and fetch the others from the file.
 */
#include "DiscIO/Images/CISOBlob.h"

#include <algorithm>

namespace DiscIO
{
std::unique_ptr<BlobReader> CISOFileReader::Create(DirectIOFile file)
{
  Header header;
  if (!file.OffsetRead(0, &header, sizeof(header)) || header.magic != MAGIC)
    return nullptr;
  return std::make_unique<CISOFileReader>(std::move(file), header);
}

CISOFileReader::CISOFileReader(DirectIOFile file, const Header& header)
    : m_file(std::move(file)), m_file_size(m_file.GetSize()), m_block_size(header.block_size)
{
  // Stored blocks follow the header in map order, so a block's position is the number of stored
  // blocks before it: a map of 1, 0, 1 gives 0, ABSENT, 1.
  u16 stored = 0;
  for (u32 block = 0; block < MAP_SIZE; ++block)
    m_stored_index[block] = header.map[block] == 1 ? stored++ : ABSENT;
}

bool CISOFileReader::Read(u64 offset, u64 length, u8* out)
{
  // A block size of 0 makes the data size 0, so no bytes can be asked for and the divisions below
  // aren't reached.
  if (!RangeFits(offset, length, GetDataSize()))
    return false;

  for (ReadCursor cursor{offset, length, out}; cursor.remaining != 0;)
  {
    const u16 index = m_stored_index[cursor.offset / m_block_size];
    const u64 in_block = cursor.offset % m_block_size;
    // Each step ends at a block boundary, since the next block may be absent.
    const u64 count = std::min(cursor.remaining, m_block_size - in_block);
    if (index == ABSENT)
      std::fill_n(cursor.out, count, 0);
    else if (!m_file.OffsetRead(sizeof(Header) + index * m_block_size + in_block, cursor.out,
                                count))
      return false;
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
