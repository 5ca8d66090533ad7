// Runs single instructions from the table that the chunks are generated from.

#include "Chunk.h"
#include "Operands.h"

namespace
{
using PowerPC::Instruction;

void Branch(CPUState& s, OpId id, Instruction inst, u32 pc)
{
  // The target is settled before lr is written below, so a branch to lr that also links still
  // jumps to the old lr. A target taken from a register loses its two lowest bits, because
  // instructions are word-aligned.
  u32 target = id == OpId::bx ? inst.BranchTarget(pc) : inst.ConditionalTarget(pc);
  if (id == OpId::bclrx || id == OpId::bcctrx)
    target = (id == OpId::bclrx ? s.lr : s.ctr) & ~3u;

  bool taken = true;
  // The counter goes down even if the condition below then fails. A branch on non-zero that finds
  // ctr at 1 makes it 0, the two sides differ, and it is not taken. bcctrx is left out because ctr
  // is its target.
  if (id != OpId::bx && id != OpId::bcctrx && inst.DecrementsCTR())
    taken = (--s.ctr == 0) == inst.BranchesIfCTRZero();
  if (id != OpId::bx && inst.TestsCondition())
    taken &= GetCRBit(s, inst.BI()) == inst.BranchesIfTrue();

  if (taken && inst.LK())
    s.lr = pc + sizeof(inst);
  s.pc = taken ? target : pc + sizeof(inst);
}

void WriteResult(CPUState& s, const GekkoOPInfo& info, Instruction inst, u32 value)
{
  s.gpr[info.Has(FL_WRITES_D) ? inst.RD() : inst.RA()] = value;
  if (RecordsResult(info, inst))
    Compare<s32>(s, 0, value, 0);
}

bool IsTranslated(OpId id, Instruction inst)
{
  switch (id)
  {
#define RESULT(name, ...) case OpId::name:
#define COMPARE RESULT
#define ACTION RESULT
#define MAY_LEAVE RESULT
#include "Operations.inc"
    return !IsHostRegisterMove(id, inst);
  default:
    return false;
  }
}

// False when the instruction has set pc and the chunk must return.
bool Execute(CPUState& s, OpId id, Instruction inst, u32 pc)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
  u8* const ram = s.mem1_base;
  // Operands are copied before anything is written, so a result landing in RA cannot change ea.
  // Under FL_READS_A0, register number 0 stands for the value zero, not for gpr[0].
  const u32 a = info.Has(FL_READS_A0) && inst.RA() == 0 ? 0 : s.gpr[inst.RA()];
  const u32 b = s.gpr[inst.RB()];
  const u32 rs = s.gpr[inst.RS()];
  const u32 ea = a + (info.Has(FL_READS_B) ? b : DisplacementOf(info, inst));
#define DECLARE_OPERAND(name, value) const u32 name = value;
  FOR_EACH_CONSTANT_OPERAND(DECLARE_OPERAND)
  constexpr NoWriteBack write_back;
  u32& fpscr = s.fpscr;
  const auto fr = [&s](u32 index) { return InBlock(s, index); };
  const auto multiplier = [&s](u32 index) { return RoundedMultiplier{InBlock(s, index)}; };
  CarryFlag ca = Carry(s);

  // clang-format off
  switch (id)
  {
#define RESULT(name, ...)          case OpId::name: WriteResult(s, info, inst, __VA_ARGS__); break;
#define COMPARE(name, type, value) case OpId::name: Compare<type>(s, crfd, a, value); break;
#define ACTION(name, ...)          case OpId::name: __VA_ARGS__; break;
// Returning here skips the carry, the base update and the float status below, so an update form
// that leaves keeps its old base register.
#define MAY_LEAVE(name, ...)       case OpId::name: if (!(__VA_ARGS__)) return false; break;
#include "Operations.inc"
  default:
    break;
  }
  // clang-format on

  if (info.Has(FL_WRITES_CA))
    SetCarry(s, ca);
  if (UpdatesBase(info))
    s.gpr[inst.RA()] = ea;
  if (RecordsFloatStatus(info, inst))
    RecordFloatStatus(s);
  return true;
}
}  // namespace

// Nothing runs if s.pc already lies at or past the last word. When the words run out without a
// branch, pc is left just behind them.
void StepToBranch(CPUState& s, u32 start, const u32* words, u32 count)
{
  for (u32 slot = SlotOf(s.pc, start); slot < count; ++slot)
  {
    const u32 pc = start + slot * sizeof(u32);
    const Instruction inst = words[slot];
    const OpId id = PPCTables::Decode(inst);
    const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
    // This comes before the cycles are charged, so an instruction handed to the fallback has not
    // been paid for here.
    if (info.type != OpType::Branch && !IsTranslated(id, inst))
      return ppc_fallback_or_illegal(s, inst.hex, pc);

    s.cycles -= info.num_cycles;
    if (info.type == OpType::Branch)
      return Branch(s, id, inst, pc);
    if (info.Has(FL_USES_FPU) && IsFPUDisabled(s))
      return ppc_fpu_unavailable(s, pc);
    if (!Execute(s, id, inst, pc))
      return;
    s.pc = pc + sizeof(inst);
  }
}
