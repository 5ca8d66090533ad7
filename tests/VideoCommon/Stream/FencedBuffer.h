// Bytes next to memory that cannot be touched, so that even generated code cannot stray unseen.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "Common/MemoryUtil.h"

class FencedBuffer
{
public:
  static constexpr size_t CAPACITY = 0x10000;

  FencedBuffer();

  // Against the fence before them, or against the one after them.
  std::span<u8> Place(size_t size, bool at_end) const
  {
    return {m_pages.get() + FENCE_SIZE + (at_end ? CAPACITY - size : 0), size};
  }

private:
  static constexpr size_t FENCE_SIZE = 0x1000;

  UniquePages m_pages;
};
