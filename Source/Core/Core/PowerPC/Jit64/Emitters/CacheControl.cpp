// The data-cache instructions. Without a model of the cache, writing a line back matters for one
// reason: the line may hold new code.

#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

using namespace X64;
using namespace PowerPC;

namespace
{
constexpr u8 LINE_SHIFT = std::countr_zero(CACHE_LINE_SIZE);
// The valid bits are kept 32 to a word.
constexpr u8 VALID_WORD_SHIFT = LINE_SHIFT + 5;
constexpr u32 BDNZ_BACK_TWO = 0x4200'FFF8;
constexpr u32 LOW_MEMORY_END = 0x8000'8000;
}  // namespace

// A line that was only just touched holds no new code.
void Jit64::dcbt(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  const AnalyzedOp* const next = MergeCandidate();
  if (next && next->Id() == OpId::dcbst && next->inst.RA() == inst.RA() &&
      next->inst.RB() == inst.RB())
    ConsumeNextInstruction(false);
}

void Jit64::eieio(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  if (jo.optimize_gather_pipe && js.gatherBytesSinceCheck != 0)
    js.gatherCheckPending = true;
}

// The loop of the system library's range operations: dcbx 0,rB; addi rB,rB,32; bdnz.
bool Jit64::IsCacheLoop(Instruction inst) const
{
  if (inst.RA() != 0 || inst.RB() == 0 || !CanMergeNextInstructions(2))
    return false;

  const AnalyzedOp& step = js.currentOp[1];
  return step.Id() == OpId::addi && step.inst.RD() == inst.RB() && step.inst.RA() == inst.RB() &&
         step.inst.SIMM() == CACHE_LINE_SIZE && js.currentOp[2].inst.hex == BDNZ_BACK_TWO;
}

// Accounts for as many further rounds of that loop as CTR and the time slice allow, and leaves
// their number in RDX. The last round's addi and bdnz are compiled as usual.
void Jit64::TakeCacheLoopIterations()
{
  const AnalyzedOp* const loop = js.currentOp;
  const u32 cycles = loop[0].info->num_cycles + loop[1].info->num_cycles + loop[2].info->num_cycles;
  {
    const RCHostReg divisor = gpr.TakeScratch();
    XOR(32, RDX, RDX);
    MOV(32, RAX, Guest::DOWNCOUNT);
    TEST(32, RAX, RAX);
    CMOVcc(32, RAX, RDX, CC_S);
    MOV(32, divisor, Imm32(cycles));
    DIV(32, divisor);
  }
  MOV(32, RDX, Guest::CTR);
  SUB(32, RDX, Imm8(1));
  CMP(32, RAX, RDX);
  CMOVcc(32, RDX, RAX, CC_B);
  SUB(32, Guest::CTR, RDX);
  IMUL(32, RAX, RDX, Imm32(cycles));
  SUB(32, Guest::DOWNCOUNT, RAX);

  if (m_branch_watch.IsRecording())
  {
    EmitCall(m_ppc_state.msr.IR() ? Thunk<&BranchWatch::CountTakenVirtualN>()
                                  : Thunk<&BranchWatch::CountTakenPhysicalN>(),
             {ImmPtr(&m_branch_watch),
              Imm64(BranchWatch::PackAddresses(loop[2].address, loop[2].branch_target)),
              Imm32(BDNZ_BACK_TWO), RDX},
             CallerSavedRegistersInUse(GeneralMask({RDX})));
  }
}

// Only the block cache can tell about a line that the instruction BATs do not map.
void Jit64::EmitCodeLineTest(X64Register address, JumpFixup& unmapped, JumpFixup& holds_code)
{
  MOV(32, RSCRATCH, address);
  if (m_ppc_state.msr.IR())
  {
    EmitBatLookup(RSCRATCH, RSCRATCH2, m_mmu.GetIBATTable());
    TEST(8, RSCRATCH, Imm8(BAT_VALID));
    unmapped = J_CC(CC_Z, Jump::Near);
    XOR(32, RSCRATCH, address);
    AND(32, RSCRATCH, Imm32(~BAT_BLOCK_MASK));
    XOR(32, RSCRATCH, address);
  }
  SHR(32, RSCRATCH, Imm8(VALID_WORD_SHIFT));
  MOV(64, RSCRATCH2, ImmPtr(m_block_cache.GetValidBits()));
  MOV(32, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u32)));
  MOV(32, RSCRATCH2, address);
  SHR(32, RSCRATCH2, Imm8(LINE_SHIFT));
  BT(32, RSCRATCH, RSCRATCH2);
  holds_code = J_CC(CC_C, Jump::Near);
}

void Jit64::dcbx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  if (m_settings.accurate_cpu_cache)
  {
    FallBackToInterpreter(inst);
    return;
  }

  const bool is_loop = IsCacheLoop(inst);
  const RCHostReg address = gpr.TakeScratch();
  const RCHostReg lines_left = is_loop ? gpr.TakeScratch() : RCHostReg();
  const auto [Ra, Rb] =
      Realized(gpr.UseBase(inst.RA()), gpr.BindHost(inst.RB(), is_loop ? ReadWrite : Read));
  MOVSum(32, address, Ra, Rb);
  if (is_loop)
  {
    TakeCacheLoopIterations();
    LEA(32, lines_left, Mem(RDX, 1));
    SHL(32, RDX, Imm8(LINE_SHIFT));
    ADD(32, Rb, RDX);
  }

  const u8* const next_line = GetCodePtr();
  JumpFixup unmapped, holds_code;
  EmitCodeLineTest(address, unmapped, holds_code);
  if (is_loop)
  {
    ADD(32, address, Imm8(CACHE_LINE_SIZE));
    SUB(32, lines_left, Imm8(1));
    J_CC(CC_NZ, next_line);
  }

  EnterFarCode();
  SetJumpTarget(unmapped);
  SetJumpTarget(holds_code);
  EmitCall(
      Thunk<&JitInterface::InvalidateICacheLinesFromCode>(),
      {ImmPtr(&m_system.GetJitInterface()), address, is_loop ? lines_left.Location() : Imm32(1)},
      CallerSavedRegistersInUse());
  Jit64AsmRoutineManager::ResetStack(*this);
  SetJumpTarget(ReturnFromFarCode());
}

void Jit64::dcbz(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_off))
    return;
  {
    const auto [Ra, Rb] = Realized(gpr.UseBase(inst.RA()), gpr.UseAnywhere(inst.RB(), Read));
    MOVSum(32, RSCRATCH, Ra, Rb);
    AND(32, RSCRATCH, Imm32(~(CACHE_LINE_SIZE - 1)));
  }

  // As signed numbers, the first addresses of cached RAM are the lowest of all.
  JumpFixup spared;
  if (m_settings.low_dcbz_hack)
  {
    CMP(32, RSCRATCH, Imm32(LOW_MEMORY_END));
    spared = J_CC(CC_L, Jump::Near);
  }

  const bool has_fast_path = CanCheckRamInline();
  if (has_fast_path)
  {
    const JumpFixup not_ram = EmitRamAddressCheck(RSCRATCH, CallerSavedRegistersInUse());
    XORPS(XMM0, XMM0);
    for (u32 offset = 0; offset < CACHE_LINE_SIZE; offset += sizeof(Vector))
      MOVAPS(MemIndexed(RMEM, RSCRATCH, 1, s32(offset)), XMM0);
    EnterFarCode();
    SetJumpTarget(not_ram);
  }
  StoreCompilerPC();
  EmitCall(Thunk<&MMU::ClearDCacheLine>(), {ImmPtr(&m_mmu), RSCRATCH}, CallerSavedRegistersInUse());
  if (has_fast_path)
    SetJumpTarget(ReturnFromFarCode());
  SetJumpTarget(spared);
}
