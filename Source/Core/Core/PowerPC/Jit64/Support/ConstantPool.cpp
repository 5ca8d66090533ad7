/*
 * Hands out one copy of each constant table, packed one after another into the region that Init
 * sets. A table asked for again gets the copy it already has, until Clear forgets them all.
 */
#include "Core/PowerPC/Jit64/Support/ConstantPool.h"

#include <cstring>

#include "Common/Align.h"
#include "Common/Assert.h"

namespace
{
constexpr size_t CONSTANT_ALIGNMENT = 16;
}

void ConstantPool::Init(std::span<u8> region)
{
  m_region = region;
  Clear();
}

void ConstantPool::Clear()
{
  m_used = 0;
  m_copies.clear();
}

const u8* ConstantPool::GetConstant(const void* table, size_t size)
{
  if (const auto known = m_copies.find(table); known != m_copies.end())
  {
    ASSERT_MSG(JIT, known->second.size() == size, "Constant has incorrect size in constant pool.");
    return known->second.data();
  }

  if (size > m_region.size() - m_used)
  {
    ASSERT_MSG(JIT, false, "Constant pool has run out of space.");
    return m_region.data();
  }
  const std::span<u8> copy = m_copies[table] = m_region.subspan(m_used, size);
  std::memcpy(copy.data(), table, size);
  // A 4-byte table takes up 16, which keeps the next copy aligned.
  m_used += Common::AlignUp(size, CONSTANT_ALIGNMENT);
  return copy.data();
}
