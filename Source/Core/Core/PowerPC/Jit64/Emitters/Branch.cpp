// Branches, traps and the instructions that enter and leave exception handlers.

#include <optional>
#include <utility>

#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;
using namespace PowerPC;

namespace
{
constexpr u32 NextAddress(const BlockAnalysis::AnalyzedOp& op)
{
  return op.address + Guest::INSTRUCTION_SIZE;
}

constexpr std::array<std::pair<TrapCondition, X64Condition>, 5> TRAP_CONDITIONS = {{
    {TO_GREATER_UNSIGNED, CC_A},
    {TO_LESS_UNSIGNED, CC_B},
    {TO_EQUAL, CC_E},
    {TO_GREATER, CC_G},
    {TO_LESS, CC_L},
}};
}  // namespace

void Jit64::WriteBranchWatchTaken(const AnalyzedOp& branch, RegisterMask live)
{
  if (!m_branch_watch.IsRecording())
    return;
  EmitCall(m_ppc_state.msr.IR() ? Thunk<&BranchWatch::CountTakenVirtualKey>()
                                : Thunk<&BranchWatch::CountTakenPhysicalKey>(),
           {ImmPtr(&m_branch_watch),
            Imm64(BranchWatch::PackAddresses(branch.address, branch.branch_target)),
            Imm32(branch.inst.hex)},
           live);
}

void Jit64::WriteBranchWatchNotTaken(const AnalyzedOp& branch, RegisterMask live)
{
  if (!m_branch_watch.IsRecording())
    return;
  EmitCall(m_ppc_state.msr.IR() ? Thunk<&BranchWatch::CountNotTakenVirtualKey>()
                                : Thunk<&BranchWatch::CountNotTakenPhysicalKey>(),
           {ImmPtr(&m_branch_watch),
            Imm64(BranchWatch::PackAddresses(branch.address, NextAddress(branch))),
            Imm32(branch.inst.hex)},
           live);
}

// A return keeps the low bits of LR for its prediction, but goes to the aligned address.
void Jit64::WriteBranchWatchTakenDestInRSCRATCH(const AnalyzedOp& branch)
{
  if (!m_branch_watch.IsRecording())
    return;
  // The counting call gets an aligned copy, while RSCRATCH keeps the address as it was and is
  // named as live, because the exit emitted after the call still needs it.
  MOV(32, RSCRATCH2, RSCRATCH);
  AND(32, RSCRATCH2, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  EmitCall(m_ppc_state.msr.IR() ? Thunk<&BranchWatch::CountTakenVirtual>()
                                : Thunk<&BranchWatch::CountTakenPhysical>(),
           {ImmPtr(&m_branch_watch), Imm32(branch.address), RSCRATCH2, Imm32(branch.inst.hex)},
           GeneralMask({RSCRATCH}));
}

void Jit64::WriteLink(const AnalyzedOp& branch)
{
  if (branch.inst.LK())
    MOV(32, Guest::LR, Imm32(NextAddress(branch)));
}

// Leaves the block. The caches stay as they are for the path that does not. A field that the
// branch's compare left unstored is stored, unless the code that the branch stays in overwrites it.
void Jit64::WriteTakenBranch(const AnalyzedOp& branch, const std::optional<Comparison>& unstored)
{
  const Fork fork = ForkCaches();
  if (TryRepeatLoop(branch, unstored) || TryJoin(branch, unstored))
    return;
  // Both kinds of field are worked out from guest registers, so they are stored while the cache
  // still says where those are.
  if (unstored)
    StoreComparison(*unstored);
  StoreFieldsLeftTo(branch);
  FlushCaches();

  const bool is_return = branch.Id() == OpId::bclrx;
  if (branch.is_idle_loop_branch || (!is_return && branch.Id() != OpId::bcctrx))
  {
    WriteLink(branch);
    WriteBranchWatchTaken(branch);
    if (branch.is_idle_loop_branch)
      WriteIdleExit(branch.branch_target);
    else
      WriteExit(branch.branch_target, branch.inst.LK(), NextAddress(branch));
    return;
  }

  // A return address that matches its prediction is aligned, and the dispatcher aligns the others.
  MOV(32, RSCRATCH, is_return ? Guest::LR : Guest::CTR);
  if (!is_return || !m_blr_cache_enabled)
    AND(32, RSCRATCH, Imm32(Guest::INSTRUCTION_ADDRESS_MASK));
  // RSCRATCH already holds the destination, since a bclrl goes to the old LR and then replaces it.
  WriteLink(branch);
  WriteBranchWatchTakenDestInRSCRATCH(branch);
  if (is_return)
    WriteReturnExit();
  else if (branch.inst.LK())
    WriteExitDestInRSCRATCH(true, NextAddress(branch));
  else
    WriteComputedJump();
}

void Jit64::WriteNotTakenBranch(const AnalyzedOp& branch)
{
  StoreFieldsLeftTo(branch, true);
  // The caches are not flushed yet, so the call has to preserve the registers in use.
  WriteBranchWatchNotTaken(branch, CallerSavedRegistersInUse());
  if (!m_analyzer.HasOption(BlockAnalysis::OPTION_CONDITIONAL_CONTINUE))
  {
    FlushCaches();
    WriteExit(NextAddress(branch));
  }
}

// For a branch whose destination the block goes on with.
void Jit64::WriteLeavingNotTaken(const AnalyzedOp& branch)
{
  const Fork fork = ForkCaches();
  // The flush comes before the call, which then has no cached registers to preserve. The fork
  // keeps it from changing the cache state of the side that goes on.
  FlushCaches();
  WriteBranchWatchNotTaken(branch);
  WriteExit(NextAddress(branch));
}

void Jit64::bx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::branch_off))
    EmitBranch(inst);
}

void Jit64::bcx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::branch_off))
    EmitBranch(inst);
}

void Jit64::bclrx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::branch_off))
    EmitBranch(inst);
}

void Jit64::bcctrx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::branch_off))
    EmitBranch(inst);
}

// The four branches differ only in where they go and which of CTR and the condition they test.
void Jit64::EmitBranch(Instruction inst)
{
  const AnalyzedOp& branch = *js.currentOp;
  const bool has_options = branch.Id() != OpId::bx;
  // bx has no option field, so its bits must not be read as one, and bcctr does not count CTR
  // down.
  const bool tests_ctr = has_options && branch.Id() != OpId::bcctrx && inst.DecrementsCTR();
  const bool tests_condition = has_options && inst.TestsCondition();

  // An unconditional branch within a block is one that the analyser followed.
  if (!tests_ctr && !tests_condition && GoesOnToNextInstruction())
  {
    WriteLink(branch);
    WriteBranchWatchTaken(branch, CallerSavedRegistersInUse());
    if (inst.LK() && !branch.call_returns_inline)
      FakeBLCall(NextAddress(branch));
    return;
  }

  // A test that is not made leaves its fixup empty, and SetJumpTarget is called on both all the
  // same.
  JumpFixup ctr_says_no, condition_says_no;
  std::optional<Comparison> unstored;
  if (tests_ctr)
  {
    // CTR goes down even if the condition then fails. The jump uses the flags of this SUB, so
    // nothing may come between them. From 1 it reaches zero, while from 0 it wraps to 0xFFFFFFFF
    // and counts as not zero.
    SUB(32, Counter(), Imm8(1));
    ctr_says_no = J_CC(inst.BranchesIfCTRZero() ? CC_NZ : CC_Z, Jump::Near);
  }
  if (tests_condition)
  {
    // BI counts bits from LT of field 0. BI 6 is field 1 and bit 3 - 2 = 1, which is EQ.
    const u32 field = inst.BI() / 4, bit = 3 - inst.BI() % 4;
    // The compare may have left the field to this branch, and nothing reads it after.
    unstored = UnstoredComparison(field);
    const auto jump_if = [&](bool set) {
      // This reads the entry that is reset below, so it has to come first. Where it gives a
      // condition, nothing that changes the host's flags may be emitted before the jump.
      const std::optional<X64Condition> again = CompareAgain(field, bit);
      if (unstored)
        m_stored_comparisons[field].reset();
      // Without a new compare the bit is read from the field in memory, which must be stored by
      // then. Emptying the optional keeps the taken side from storing it again.
      if (unstored && !again)
        StoreComparison(*std::exchange(unstored, std::nullopt));
      if (again)
        return J_CC(set ? *again : Inverse(*again), Jump::Near);
      return JumpIfCRFieldBit(field, bit, set);
    };
    if (branch.stays_if_taken)
    {
      // Both sides go on, so the field is wanted on both.
      if (unstored)
      {
        // Stored ahead of the compare in jump_if, whose flags the subtraction would destroy. The
        // entry stays, now marked as in memory, so later branches can still compare again.
        StoreComparison(*std::exchange(unstored, std::nullopt));
        m_stored_comparisons[field]->in_memory = true;
      }
      const JumpFixup stays = jump_if(inst.BranchesIfTrue());
      WriteLeavingNotTaken(branch);
      SetJumpTarget(stays);
      WriteBranchWatchTaken(branch, CallerSavedRegistersInUse());
      return;
    }
    // JoinAhead is given one jump for the taken side, and that cannot carry the CTR test as well.
    if (const std::optional<JoinTarget> ahead = tests_ctr ? std::nullopt : FindJoinAhead(branch))
    {
      const JumpFixup taken = jump_if(inst.BranchesIfTrue());
      JoinAhead(branch, *ahead, taken, unstored);
      WriteNotTakenBranch(branch);
      return;
    }
    // The taken code comes next, so the condition is inverted to skip it. Both skipping jumps land
    // on the not-taken code: the branch is taken only if neither test says no.
    condition_says_no = jump_if(!inst.BranchesIfTrue());
  }
  WriteTakenBranch(branch, unstored);

  SetJumpTarget(ctr_says_no);
  SetJumpTarget(condition_says_no);
  if (tests_ctr || tests_condition)
    WriteNotTakenBranch(branch);
}

void Jit64::rfi(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::branch_off))
    return;
  FlushCaches();
  // Only the saved bits come from SRR1. The other bits of MSR keep their values, except POW, which
  // is cleared.
  AND(32, Guest::MSR, Imm32(~(MSR_SAVED_BITS | MSR_POW)));
  MOV(32, RSCRATCH, Guest::SPR(SPR_SRR1));
  AND(32, RSCRATCH, Imm32(MSR_SAVED_BITS));
  OR(32, Guest::MSR, RSCRATCH);
  // This is given both scratch registers to use, so SRR0 is loaded only afterwards.
  MSRUpdated(RSCRATCH, RSCRATCH2);

  MOV(32, RSCRATCH, Guest::SPR(SPR_SRR0));
  MOV(32, Guest::PC, RSCRATCH);
  WriteExceptionExit();
}

void Jit64::sc(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::branch_off))
    return;
  FlushCaches();
  // PC is the instruction after the sc, so that the handler's return does not repeat the call.
  MOV(32, Guest::PC, Imm32(NextAddress(*js.currentOp)));
  // LOCK is a prefix to the OR, so nothing may be emitted between the two.
  LOCK();
  OR(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_SYSCALL));
  WriteExceptionExit();
}

void Jit64::trapx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  {
    const auto [Ra, Rb] =
        Realized(gpr.BindHost(inst.RA(), Read), CurrentOpHas(FL_READS_B)
                                                    ? gpr.UseAnywhere(inst.RB(), Read)
                                                    : RCOperand::FromImmediate(inst.SIMM()));
    CMP(32, Ra, Rb);
  }

  if (inst.TO() != 0)
  {
    EnterFarCode();
    // Taken inside the far code, so that every jump below shares this one trap exit.
    const u8* const trap = GetCodePtr();
    LOCK();
    OR(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_PROGRAM));
    MOV(32, Guest::SPR(SPR_SRR1), Imm32(u32(ProgramExceptionCause::Trap)));
    WriteForkedExceptionExit();
    LeaveFarCode();

    for (const auto& [option, condition] : TRAP_CONDITIONS)
    {
      // Conditional jumps leave the flags of the CMP intact, so the options can be tested in turn.
      // For 3 against 5 with TO_EQUAL and TO_LESS set, CC_E falls through and CC_L jumps.
      if (inst.TO() & option)
        J_CC(condition, trap);
    }
  }

  if (!m_analyzer.HasOption(BlockAnalysis::OPTION_CONDITIONAL_CONTINUE))
  {
    FlushCaches();
    WriteExit(NextAddress(*js.currentOp));
  }
}
