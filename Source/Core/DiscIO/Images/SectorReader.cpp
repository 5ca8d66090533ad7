/*
 * Serves reads of any length from a cache of decoded blocks. A derived class calls SetSectorSize
 * first; Read then walks the range line by line, and GetCacheLine decodes what is absent through
 * GetBlock.
 */
#include "DiscIO/Images/SectorReader.h"

#include <algorithm>

#include "Common/Align.h"

namespace DiscIO
{
void SectorReader::SetSectorSize(int size)
{
  m_block_size = std::max(size, 0);
  m_cache.fill({});
}

bool SectorReader::ReadMultipleAlignedBlocks(u64 first_block, u64 count, u8* out)
{
  for (u64 i = 0; i < count; ++i)
  {
    if (!GetBlock(first_block + i, out + i * m_block_size))
      return false;
  }
  return true;
}

SectorReader::CacheLine& SectorReader::EvictLine()
{
  CacheLine* victim = &m_cache.front();
  for (auto line = m_cache.begin() + 1; line != m_cache.end(); ++line)
  {
    CacheLine* survivor = &*line;
    // The staler of the two stays the victim and the other is aged, so every line except the final
    // victim is halved exactly once.
    if (survivor->recency < victim->recency)
      std::swap(survivor, victim);
    survivor->recency >>= 1;
  }
  // A line with no blocks matches nothing, so if the decoding that follows fails, its half-written
  // data is never served.
  victim->block_count = 0;
  victim->recency = 0;
  return *victim;
}

const SectorReader::CacheLine* SectorReader::GetCacheLine(u64 block)
{
  for (CacheLine& line : m_cache)
  {
    if (line.Contains(block))
    {
      line.MarkUsed();
      return &line;
    }
  }

  const u64 first = Common::AlignDown(block, BLOCKS_PER_LINE);
  const u64 disc_blocks = Common::DivideRoundingUp(GetDataSize(), m_block_size);
  // Read has checked the range, so the block lies on the disc and the subtraction cannot wrap.
  const u64 count = std::min(BLOCKS_PER_LINE, disc_blocks - first);

  CacheLine& line = EvictLine();
  line.data.resize(count * m_block_size);
  if (!ReadMultipleAlignedBlocks(first, count, line.data.data()))
    return nullptr;
  line.first_block = first;
  line.block_count = count;
  line.MarkUsed();
  return &line;
}

bool SectorReader::Read(u64 offset, u64 length, u8* out)
{
  if (m_block_size == 0 || !RangeFits(offset, length, GetDataSize()))
    return false;

  for (ReadCursor cursor{offset, length, out}; cursor.remaining != 0;)
  {
    const CacheLine* line = GetCacheLine(cursor.offset / m_block_size);
    if (!line)
      return false;
    const u64 in_line = cursor.offset - line->first_block * m_block_size;
    const u64 count = std::min(cursor.remaining, line->data.size() - in_line);
    std::copy_n(&line->data[in_line], count, cursor.out);
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
