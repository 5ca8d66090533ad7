#include "Core/PowerPC/Jit64/Support/Jit64BlockCache.h"

#include "Core/PowerPC/Jit64/Conventions.h"
#include "Core/PowerPC/Jit64/RegCache/HostMoves.h"
#include "Core/PowerPC/Jit64/Support/CommonAsmRoutines.h"
#include "Core/PowerPC/JitCommon/JitBase.h"

using namespace X64;

namespace
{
// The jump of a block's last exit, and the padding before the next block.
constexpr ptrdiff_t LONGEST_FALL_THROUGH = X64Emitter::NEAR_JUMP_SIZE + 3;

// Brings each register that the target loads on entry to its host register: from the host register
// that still holds it at the exit, or else from the guest state, which the exit has brought up to
// date. The counts, which the exit keeps in the guest state, come last.
void WriteHandover(X64Emitter& emitter, const JitBlock::Exit& exit, const JitBlock& target)
{
  HostMoves source_of;
  for (const JitBlock::EntryLoad& load : target.entry_loads)
  {
    const u8 held = exit.host_of_gpr[load.gpr];
    if (held != JitBlock::Exit::NO_HOST_REGISTER && held != load.host)
      source_of[load.host] = X64Register(held);
  }
  EmitHostMoves(source_of, RSCRATCH, [&emitter](X64Register dest, X64Register source) {
    emitter.MOV(32, dest, source);
  });

  for (const JitBlock::EntryLoad& load : target.entry_loads)
  {
    if (exit.host_of_gpr[load.gpr] == JitBlock::Exit::NO_HOST_REGISTER)
      emitter.MOV(32, X64Register(load.host), Guest::GPR(load.gpr));
  }
  if (target.loads_counter)
    emitter.MOV(32, RCOUNTER, Guest::CTR);
  if (target.loads_downcount)
    emitter.MOV(32, RDOWNCOUNT, Guest::DOWNCOUNT);
  emitter.JMP(target.loaded_entry, Jump::Near);
}

// Where an unlinked exit goes: to the dispatcher, by way of its own stub if it has one, which a
// hand-over may have overwritten.
const u8* Unlink(const JitBlock::Exit& exit, const u8* dispatcher)
{
  if (!exit.unlinked_code)
    return dispatcher;

  X64Emitter emitter(exit.unlinked_code, exit.unlinked_code + exit.unlinked_bytes);
  emitter.MOV(32, Guest::PC, Imm32(exit.target_address));
  emitter.JMP(dispatcher, Jump::Near);
  return exit.unlinked_code;
}

// Where a linked exit goes: through its hand-over, if it has one that fits.
const u8* LinkDestination(const JitBlock::Exit& exit, const JitBlock& target)
{
  if (!exit.HoldsRegisters() || !target.loaded_entry)
    return target.normal_entry;

  X64Emitter emitter(exit.unlinked_code, exit.unlinked_code + exit.unlinked_bytes);
  WriteHandover(emitter, exit, target);
  return emitter.HasWriteFailed() ? target.normal_entry : exit.unlinked_code;
}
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
      target ? LinkDestination(exit, *target)
             : Unlink(exit, m_jit.GetAsmRoutines()->dispatcher_no_timing_check);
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
