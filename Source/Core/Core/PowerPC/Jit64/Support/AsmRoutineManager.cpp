/*
 * Emits the host code that runs guest blocks one after another. Entering saves the host's
 * registers, starts a time slice and goes on to the lookup, which jumps to the block at pc or has
 * it compiled and looks again. Blocks come back at one of several labels, which differ in how much
 * is checked before the next lookup. The block cache's table and the claim callback are built into
 * the code as constants, so a change to either takes a Regenerate.
 */
#include "Core/PowerPC/Jit64/Support/AsmRoutineManager.h"

#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"

using namespace X64;

namespace
{
constexpr size_t CONSTANT_POOL_SIZE = 4096;
constexpr size_t FRAME_SIZE = 16;
// No address with its feature flags equals this, so the outermost return is never predicted.
constexpr u32 NO_RETURN_MARKER = 0xFFFF'FFFF;
// An instruction address times this is the offset of its pointer in a table.
constexpr int ADDRESS_TO_OFFSET = sizeof(void*) / Guest::INSTRUCTION_SIZE;

// Thunk takes its function as a template argument, but the callback is known only at run time, so
// it travels as an ordinary argument.
bool AskClaim(Jit64AsmRoutineManager::AddressClaim claims_address, u32 address)
{
  return claims_address(address);
}
}  // namespace

void Jit64AsmRoutineManager::Init(AddressClaim claims_address)
{
  m_claims_address = claims_address;
  m_constant_pool.Init({AllocChildCodeSpace(CONSTANT_POOL_SIZE), CONSTANT_POOL_SIZE});
  Generate();
}

void Jit64AsmRoutineManager::Regenerate()
{
  UnWriteProtect(false);
  ResetCodePtr();
  Generate();
}

void Jit64AsmRoutineManager::ResetStack(X64Emitter& emitter)
{
  emitter.MOV(64, RSP, Guest::DISPATCHER_STACK);
}

void Jit64AsmRoutineManager::Generate()
{
  // The dispatcher has to come first: its early calls keep their place across a Regenerate only if
  // nothing of varying length precedes them.
  GenerateDispatcher();
  GenerateCommonRoutines();
  ASSERT(!HasWriteFailed());
  WriteProtect(true);
}

void Jit64AsmRoutineManager::GenerateDispatcher()
{
  const u8* const start = AlignCode16();
  enter_code = GeneratedFunction<void()>(start);
  PushRegistersAndAlignStack(ABI_CALLEE_SAVED, ROUTINE_ALIGNMENT, FRAME_SIZE);
  MOV(64, RPPCSTATE, ImmPtr(reinterpret_cast<u8*>(&m_jit.m_ppc_state) + Guest::STATE_BIAS));
  // Taken below the saved registers and the frame, so that ResetStack leads from any depth of
  // predicted calls back to where the exit can pop them.
  MOV(64, Guest::DISPATCHER_STACK, RSP);
  MOV(64, RETURN_MARKER, Imm32(NO_RETURN_MARKER));

  // The next two calls may regenerate this very code and then return into it. They stand before
  // everything that depends on an option, so that they always stay in the same place.
  const u8* const next_slice = GetCodePtr();
  EmitCall(Thunk<&JitBase::AdvanceFromCode>(), {ImmPtr(&m_jit)});
  MOV(64, RMEM, Guest::MEMORY_BASE);
  const JumpFixup slice_begun = J(Jump::Near);

  // Compiling may overwrite the code that the predicted returns lead to.
  const u8* const compile = GetCodePtr();
  ResetStack(*this);
  // The entry map lookup masks only its own copy of pc, so pc itself may still have its low bits
  // set here.
  AND(32, Guest::PC, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  EmitCall(Thunk<&JitBase::JitFromCode>(), {ImmPtr(&m_jit), Guest::PC});
  MOV(64, RMEM, Guest::MEMORY_BASE);
  const JumpFixup compiled = J(Jump::Near);

  // Interrupts resume at npc.
  do_timing = GetCodePtr();
  MOV(32, RSCRATCH, Guest::PC);
  MOV(32, Guest::NPC, RSCRATCH);
  CompareCPUState();
  J_CC(CC_E, next_slice);

  dispatcher_exit = GetCodePtr();
  ResetStack(*this);
  PopRegistersAndAlignStack(ABI_CALLEE_SAVED, ROUTINE_ALIGNMENT, FRAME_SIZE);
  RET();

  dispatcher_mispredicted_blr = AlignCode16();
  AND(32, Guest::PC, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  ResetStack(*this);
  // The subtraction comes last because the jump below reads its flags: a downcount of 10 less 12
  // gives -2 and goes to do_timing.
  SUB(32, Guest::DOWNCOUNT, RSCRATCH2);

  dispatcher = GetCodePtr();
  J_CC(CC_LE, do_timing);

  dispatcher_no_timing_check = GetCodePtr();
  if (m_jit.IsDebuggingEnabled())
  {
    CompareCPUState();
    J_CC(CC_NE, dispatcher_exit);
  }

  dispatcher_no_check = GetCodePtr();
  SetJumpTarget(slice_begun);
  SetJumpTarget(compiled);
  if (m_claims_address)
  {
    EmitCall(Thunk<&AskClaim>(), {Imm64(reinterpret_cast<u64>(m_claims_address)), Guest::PC});
    // Only the low byte of a returned bool is defined.
    TEST(8, ABI_RETURN, ABI_RETURN);
    J_CC(CC_NZ, dispatcher_exit);
  }

  if (m_jit.GetBlockCache()->GetFastBlockMap())
    GenerateEntryMapLookup(compile);
  else
    GenerateFallbackTableLookup(compile);
  NameForProfilers(start, "JIT_Loop");
}

void Jit64AsmRoutineManager::GenerateEntryMapLookup(const u8* compile)
{
  static_assert(JitBlockCache::ENTRY_MAP_FLAGS_SHIFT == 30);
  // The flags go above the 32 address bits, which puts them at bit 30 of the entry's index. With
  // flags 1 and pc 0x80003100, RCX becomes 0x180003100 and the index 0x60000C40.
  MOV(32, RDX, Guest::FEATURE_FLAGS);
  SHL(64, RDX, Imm8(32));
  MOV(32, RCX, Guest::PC);
  AND(32, RCX, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  OR(64, RCX, RDX);
  MOV(64, RDX, ImmPtr(m_jit.GetBlockCache()->GetFastBlockMap()));
  MOV(64, RAX, MemIndexed(RDX, RCX, ADDRESS_TO_OFFSET));
  TEST(64, RAX, RAX);
  J_CC(CC_Z, compile);
  JMPptr(RAX);
}

void Jit64AsmRoutineManager::GenerateFallbackTableLookup(const u8* compile)
{
  AND(32, Guest::PC, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  MOV(32, RCX, Guest::PC);
  MOV(32, RAX, RCX);
  AND(32, RAX, Imm32(JitBlockCache::FALLBACK_TABLE_MASK * Guest::INSTRUCTION_SIZE));
  MOV(64, RDX, ImmPtr(m_jit.GetBlockCache()->GetFastBlockMapFallback()));
  MOV(64, RAX, MemIndexed(RDX, RAX, ADDRESS_TO_OFFSET));
  TEST(64, RAX, RAX);
  const JumpFixup empty = J_CC(CC_Z);

  // The slot depends on the low address bits alone, so blocks with other addresses or flags can
  // occupy it, and the header has to confirm both.
  CMP(32, RCX, Mem(RAX, offsetof(JitBlockHeader, effective_address)));
  const JumpFixup other_address = J_CC(CC_NE);
  MOV(32, RCX, Guest::FEATURE_FLAGS);
  CMP(32, RCX, Mem(RAX, offsetof(JitBlockHeader, feature_flags)));
  const JumpFixup other_mode = J_CC(CC_NE);
  JMPptr(Mem(RAX, offsetof(JitBlockHeader, normal_entry)));

  for (const JumpFixup& miss : {empty, other_address, other_mode})
    SetJumpTarget(miss);
  EmitCall(Thunk<&JitBase::DispatchFromCode>(), {ImmPtr(&m_jit)});
  TEST(64, ABI_RETURN, ABI_RETURN);
  J_CC(CC_Z, compile);
  JMPptr(ABI_RETURN);
}
