/*
 * Maps a range of the joined sequence onto the files it touches: Append gives each file the next
 * stretch of offsets, and Read walks those stretches in order.
 */
#include "DiscIO/Images/FileSequence.h"

#include <algorithm>

#include "DiscIO/BlobReader.h"

namespace DiscIO
{
void FileSequence::Append(DirectIOFile file, u64 size)
{
  m_parts.push_back({std::move(file), m_size, m_size + size});
  m_size += size;
}

void FileSequence::Append(DirectIOFile file)
{
  const u64 size = file.GetSize();
  Append(std::move(file), size);
}

bool FileSequence::Read(u64 offset, u64 length, void* out) const
{
  if (offset >= m_size || !RangeFits(offset, length, m_size))
    return false;

  ReadCursor cursor{offset, length, static_cast<u8*>(out)};
  for (const Part& part : m_parts)
  {
    // With files of 100 and 50 bytes, Read(90, 20) takes 10 bytes at 90 from the first and 10 at 0
    // from the second.
    if (cursor.remaining == 0 || cursor.offset >= part.end)
      continue;
    const u64 count = std::min(cursor.remaining, part.end - cursor.offset);
    if (!part.file.OffsetRead(cursor.offset - part.start, cursor.out, count))
      return false;
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
