// The block cache with the x86-64 side of linking. The code of a destroyed block may still be
// running, so its space is only noted here, to be reused at the next compilation.

#pragma once

#include <vector>

#include "Core/PowerPC/JitCommon/CodeRangeSet.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"

class Jit64BlockCache final : public JitBlockCache
{
public:
  using JitBlockCache::JitBlockCache;

  // The room that an exit keeps for the moves of a hand-over and the jump after them.
  static constexpr size_t HANDOVER_BYTES = 64;

  void Init() override;
  void ReleaseRangesTo(CodeRangeSet& near_space, CodeRangeSet& far_space);
  void ClearRangesToFree() { m_ranges_to_free.clear(); }

private:
  struct BlockRanges
  {
    CodeRangeSet::Range near_code;
    CodeRangeSet::Range far_code;
  };

  void DestroyBlock(JitBlock& block) override;
  void WriteLinkBlock(const JitBlock::Exit& exit, const JitBlock* target) override;
  void WriteDestroyBlock(const JitBlock& block) override;

  std::vector<BlockRanges> m_ranges_to_free;
};
