#include "Core/PowerPC/Jit64/Support/Jit64BlockCache.h"

#include "Core/PowerPC/Jit64/Support/CommonAsmRoutines.h"
#include "Core/PowerPC/JitCommon/JitBase.h"

using namespace X64;

namespace
{
// The jump of a block's last exit, and the padding before the next block.
constexpr ptrdiff_t LONGEST_FALL_THROUGH = X64Emitter::NEAR_JUMP_SIZE + 3;
}  // namespace

void Jit64BlockCache::Init()
{
  JitBlockCache::Init();
  ClearRangesToFree();
}

void Jit64BlockCache::ReleaseRangesTo(CodeRangeSet& near_space, CodeRangeSet& far_space)
{
  for (const auto& [near_code, far_code] : m_ranges_to_free)
  {
    near_space.Insert(near_code.start, near_code.end);
    far_space.Insert(far_code.start, far_code.end);
  }
  ClearRangesToFree();
}

void Jit64BlockCache::DestroyBlock(JitBlock& block)
{
  JitBlockCache::DestroyBlock(block);
  m_ranges_to_free.push_back(
      {{block.near_begin, block.near_end}, {block.far_begin, block.far_end}});
}

void Jit64BlockCache::WriteLinkBlock(const JitBlock::Exit& exit, const JitBlock* target)
{
  const u8* const destination =
      target ? target->normal_entry : m_jit.GetAsmRoutines()->dispatcher_no_timing_check;
  const ptrdiff_t distance = destination - exit.exit_code;

  X64Emitter emitter(exit.exit_code, exit.exit_code + LONGEST_FALL_THROUGH);
  if (exit.is_call)
    emitter.CALL(destination);
  else if (distance > 0 && distance <= LONGEST_FALL_THROUGH)
    emitter.NOP(size_t(distance));
  else
    emitter.JMP(destination, Jump::Near);
}

// The rest of the block stays, because the CPU may be inside it.
void Jit64BlockCache::WriteDestroyBlock(const JitBlock& block)
{
  if (block.normal_entry)
    *block.normal_entry = X64Emitter::INT3_OPCODE;
}
