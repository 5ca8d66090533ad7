// The cached interpreter's blocks. They are never linked, and the space of a destroyed one is held
// back until the next compilation, because it may be the block that is running.

#pragma once

#include <utility>
#include <vector>

#include "Core/PowerPC/CachedInterpreter/CachedInterpreterEmitter.h"
#include "Core/PowerPC/JitCommon/CodeRangeSet.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"

class CachedInterpreterBlockCache final : public JitBlockCache
{
public:
  using JitBlockCache::JitBlockCache;

  void Init() override
  {
    JitBlockCache::Init();
    m_freed_ranges.clear();
  }

  std::vector<CodeRangeSet::Range> TakeFreedRanges() { return std::exchange(m_freed_ranges, {}); }

private:
  void DestroyBlock(JitBlock& block) override
  {
    JitBlockCache::DestroyBlock(block);
    if (block.near_begin < block.near_end)
      m_freed_ranges.push_back({block.near_begin, block.near_end});
  }

  void WriteLinkBlock(const JitBlock::Exit&, const JitBlock*) override {}

  void WriteDestroyBlock(const JitBlock& block) override
  {
    CachedInterpreterEmitter(block.normal_entry, block.near_end)
        .Write(CachedRecords::PoisonCallback{});
  }

  std::vector<CodeRangeSet::Range> m_freed_ranges;
};
