// An emitter together with the memory that it writes into. A block either owns an allocation or is
// a child, cut from the end of another block's.

#pragma once

#include <cstring>
#include <vector>

#include "Common/Assert.h"
#include "Common/CommonTypes.h"
#include "Common/MemoryUtil.h"

namespace Common
{
// The emitter T provides GetCodePtr() and SetCodePtr(pointer, end).
template <typename T, bool executable = true>
class CodeBlock : public T
{
public:
  CodeBlock() = default;
  CodeBlock(const CodeBlock&) = delete;
  CodeBlock& operator=(const CodeBlock&) = delete;

  virtual ~CodeBlock()
  {
    // The children may be gone by now.
    if (m_region && !m_is_child)
      FreeMemoryPages(m_region, m_total_region_size);
  }

  // On failure the allocator has raised its alert, and the block stays without a region.
  bool AllocCodeSpace(size_t size)
  {
    void* const memory = executable ? AllocateExecutable(size) : AllocatePages(size);
    SetRegion(static_cast<u8*>(memory), memory ? size : 0);
    return memory != nullptr;
  }

  void FreeCodeSpace()
  {
    ASSERT(!m_is_child);
    FreeMemoryPages(m_region, m_total_region_size);
    SetRegion(nullptr, 0);
    for (CodeBlock* child : m_children)
      child->SetRegion(nullptr, 0);
    m_children.clear();
  }

  void ClearCodeSpace()
  {
    PoisonMemory();
    ResetCodePtr();
  }

  void ResetCodePtr() { T::SetCodePtr(m_region, GetRegionEnd()); }

  u8* AllocChildCodeSpace(size_t child_size)
  {
    ASSERT_MSG(JIT, child_size <= GetSpaceLeft(), "Insufficient space for child allocation.");
    m_region_size -= child_size;
    ResetCodePtr();
    return GetRegionEnd();
  }

  void AddChildCodeSpace(CodeBlock& child, size_t size)
  {
    child.m_is_child = true;
    child.SetRegion(AllocChildCodeSpace(size), size);
    m_children.push_back(&child);
  }

  u8* GetRegionStart() const { return m_region; }
  u8* GetRegionEnd() const { return m_region + m_region_size; }
  size_t GetRegionSize() const { return m_region_size; }
  bool IsInSpace(const u8* pointer) const
  {
    return pointer >= m_region && pointer < GetRegionEnd();
  }

  size_t GetSpaceLeft() const
  {
    // A full block has its write position at the very end.
    ASSERT(static_cast<size_t>(T::GetCodePtr() - m_region) <= m_region_size);
    return size_t(GetRegionEnd() - T::GetCodePtr());
  }

  void WriteProtect(bool allow_execute)
  {
    WriteProtectMemory(m_region, m_region_size, allow_execute);
  }

  void UnWriteProtect(bool allow_execute)
  {
    UnWriteProtectMemory(m_region, m_region_size, allow_execute);
  }

protected:
  // Fills the region with x86 breakpoints, so that a stale jump into it stops at once.
  virtual void PoisonMemory()
  {
    constexpr u8 INT3 = 0xCC;
    std::memset(m_region, INT3, m_region_size);
  }

private:
  void SetRegion(u8* start, size_t size)
  {
    m_region = start;
    m_region_size = m_total_region_size = size;
    ResetCodePtr();
  }

  u8* m_region = nullptr;
  // The part that this block writes into: the allocation without its children.
  size_t m_region_size = 0;
  size_t m_total_region_size = 0;
  bool m_is_child = false;
  std::vector<CodeBlock*> m_children;
};
}  // namespace Common
