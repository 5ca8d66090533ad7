// A huge range of addresses that reads as zeros and costs memory only where it is written. The
// owner serialises its calls, and does not read a block while it is being made writable.

#pragma once

#include <memory>
#include <vector>

#include "Common/CommonTypes.h"

class OnDemandMemoryRegion
{
public:
  static constexpr size_t BLOCK_BYTES = 8 << 20;

  OnDemandMemoryRegion();
  OnDemandMemoryRegion(const OnDemandMemoryRegion&) = delete;
  OnDemandMemoryRegion& operator=(const OnDemandMemoryRegion&) = delete;
  ~OnDemandMemoryRegion();

  // Null is a normal result: older versions of Windows cannot provide such a range.
  u8* Create(size_t size);
  // Returns every written block to zeros.
  void Clear();
  void Release();

  // After a failure the block still reads as zeros, and must not be written.
  bool MakeBlockWritable(size_t index);
  bool IsBlockWritable(size_t index) const { return m_writable_blocks[index]; }

  // All that a caller has to do before it writes to these bytes.
  bool MakeRangeWritable(size_t offset, size_t length)
  {
    for (size_t i = offset / BLOCK_BYTES; length != 0 && i * BLOCK_BYTES < offset + length; ++i)
    {
      if (!IsBlockWritable(i) && !MakeBlockWritable(i))
        return false;
    }
    return true;
  }

private:
  struct Host;

  u8* BlockAddress(size_t index) const { return m_memory + index * BLOCK_BYTES; }

  u8* m_memory = nullptr;
  std::vector<bool> m_writable_blocks;
  std::unique_ptr<Host> m_host;
};
