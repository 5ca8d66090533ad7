// Gives byte-sized reads to formats that can only decode whole blocks, through a small cache.

#pragma once

#include <array>
#include <vector>

#include "DiscIO/BlobReader.h"

namespace DiscIO
{
class SectorReader : public BlobReader
{
public:
  bool Read(u64 offset, u64 length, u8* out) override;

protected:
  // Empties the cache.
  void SetSectorSize(int size);

  virtual bool GetBlock(u64 block, u8* out) = 0;
  virtual bool ReadMultipleAlignedBlocks(u64 first_block, u64 count, u8* out);

private:
  static constexpr u64 BLOCKS_PER_LINE = 1;

  struct CacheLine
  {
    bool Contains(u64 block) const { return block - first_block < block_count; }
    void MarkUsed() { recency |= 1u << 31; }

    std::vector<u8> data;
    u64 first_block = 0;
    u64 block_count = 0;
    // A use sets the top bit and every miss shifts it down, so the lowest value is the stalest.
    u32 recency = 0;
  };

  const CacheLine* GetCacheLine(u64 block);
  CacheLine& EvictLine();

  u64 m_block_size = 0;
  std::array<CacheLine, 32> m_cache;
};
}  // namespace DiscIO
