// The registers and flags that one instruction reads and writes.

#include <bit>

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/Registers.h"

namespace BlockAnalysis
{
namespace
{
using PowerPC::Instruction;

// `count` registers from `first`, wrapping from r31 to r0.
BitSet32 RegisterRun(u32 first, u32 count)
{
  // Four registers from r30: the mask 0xF rotated left by 30 is 0xC0000003, which is r30, r31, r0
  // and r1.
  return BitSet32::FromMask(std::rotl(BitSet32::FirstN(int(count)).Mask(), int(first)));
}

void FindRegisterUsage(AnalyzedOp& op)
{
  const Instruction inst = op.inst;
  const auto add_if = [&op](BitSet32& set, u64 flags, u32 index) {
    if (op.info->Has(flags))
      set.Set(int(index));
  };
  // Instructions flagged FL_READS_A0 take a zero in the RA field as the constant 0, not as r0, so
  // r0 counts as read only under FL_READS_A.
  add_if(op.gprs_read, inst.RA() != 0 ? FL_READS_A | FL_READS_A0 : FL_READS_A, inst.RA());
  add_if(op.gprs_read, FL_READS_B, inst.RB());
  add_if(op.gprs_read, FL_READS_C, inst.FC());
  add_if(op.gprs_read, FL_READS_S, inst.RS());
  add_if(op.gprs_written, FL_WRITES_A, inst.RA());
  add_if(op.gprs_written, FL_WRITES_D, inst.RD());

  add_if(op.fprs_read, FL_READS_FA, inst.FA());
  add_if(op.fprs_read, FL_READS_FB, inst.FB());
  add_if(op.fprs_read, FL_READS_FC, inst.FC());
  add_if(op.fprs_read, FL_READS_FD | FL_READS_FS, inst.FD());
  // Otherwise fpr_written stays NO_FPR, which FPRsWritten turns into an empty set.
  if (op.info->Has(FL_WRITES_FD))
    op.fpr_written = u8(inst.FD());
}

void AddMultipleTransfers(AnalyzedOp& op)
{
  // RD and RS are the same bits of the word, so this is also the first source register of the
  // stores. With 29, up_to_r31 holds r29 to r31.
  const u32 first = op.inst.RD();
  const BitSet32 up_to_r31 = ~BitSet32::FirstN(int(first));
  // A partly filled last register counts as well: 5 bytes give (5 + 3) / 4 = 2 registers.
  const BitSet32 string = RegisterRun(first, (op.inst.StringBytes() + 3) / 4);
  switch (op.Id())
  {
  case OpId::lmw:
    op.gprs_written |= up_to_r31;
    break;
  case OpId::stmw:
    op.gprs_read |= up_to_r31;
    break;
  case OpId::lswi:
    op.gprs_written |= string;
    break;
  case OpId::stswi:
    op.gprs_read |= string;
    break;
  // The length is in XER, so any register may be reached, or may keep its value.
  case OpId::lswx:
    op.gprs_written = ~BitSet32{};
    op.gprs_read = ~BitSet32{};
    break;
  case OpId::stswx:
    op.gprs_read = ~BitSet32{};
    break;
  default:
    break;
  }
}

BitSet8 ConditionFieldsRead(const GekkoOPInfo& info, Instruction inst)
{
  if (info.Has(FL_READS_ALL_CR))
    return ~BitSet8{};
  // The field number is the upper three bits of BI, in the same place as CRFS: condition bit 14
  // lies in field 14 / 4 = 3.
  if (info.Has(FL_READS_CRFS | FL_READS_CR_BI))
    return {int(inst.CRFS())};
  // Three bits of the target field live on.
  if (info.type == OpType::CR)
    return {int(inst.CRBA() / 4), int(inst.CRBB() / 4), int(inst.CRBD() / 4)};
  return {};
}

BitSet8 ConditionFieldsWritten(const GekkoOPInfo& info, Instruction inst)
{
  if (info.Has(FL_WRITES_ALL_CR))
    return ~BitSet8{};
  // For the CR logic instructions, CRFD is the upper three bits of the target bit's number, and so
  // the field that holds it.
  if (info.Has(FL_WRITES_CRFD) || info.type == OpType::CR)
    return {int(inst.CRFD())};
  // These flags apply either unconditionally or only when the record bit is set, so the plain form
  // of an instruction may leave CR0 untouched.
  if (info.Has(FL_WRITES_CR0) || (info.Has(FL_RC_WRITES_CR0) && inst.Rc()))
    return {0};
  if (info.Has(FL_WRITES_CR1) || (info.Has(FL_RC_WRITES_CR1) && inst.Rc()))
    return {1};
  return {};
}

// Refines what the table flags cannot tell, because it depends on operands. It must run after
// those flags are copied, as it overwrites some of them. Branches through LR or CTR keep
// NO_BRANCH_TARGET, since their target is known only at run time.
void FindControlEffects(AnalyzedOp& op)
{
  const Instruction inst = op.inst;
  switch (op.Id())
  {
  case OpId::bx:
    op.branch_target = inst.BranchTarget(op.address);
    break;
  case OpId::bcx:
    op.branch_target = inst.ConditionalTarget(op.address);
    [[fallthrough]];
  case OpId::bclrx:
  case OpId::bcctrx:
    op.branch_decrements_ctr = inst.DecrementsCTR();
    break;
  case OpId::mfspr:
  case OpId::mftb:
    // CA is a bit of XER, so moving XER out reads the flag, while moving any other register does
    // not.
    op.wants_ca = inst.SPR() == SPR_XER;
    break;
  case OpId::mtspr:
    // Writing XER as a whole replaces CA too.
    op.sets_ca = inst.SPR() == SPR_XER;
    // These two change the feature flags that the block was compiled for.
    op.can_end_block = inst.SPR() == SPR_MMCR0 || inst.SPR() == SPR_MMCR1;
    break;
  default:
    break;
  }
}
}  // namespace

// Builds the record from the table entry and the operands; what depends on neighbouring
// instructions keeps its default. The record points to the table entry, which must outlive it.
AnalyzedOp DescribeInstruction(Instruction inst, u32 address)
{
  const GekkoOPInfo& info = PPCTables::GetOpInfo(inst);
  AnalyzedOp op;
  op.inst = inst;
  op.info = &info;
  op.address = address;

  FindRegisterUsage(op);
  AddMultipleTransfers(op);
  op.crs_read = ConditionFieldsRead(info, inst);
  op.crs_written = ConditionFieldsWritten(info, inst);

  // At this stage wants_fprf and wants_ca say only what the instruction itself reads, not what
  // later ones need.
  op.wants_fprf = info.Has(FL_READS_FPRF);
  op.sets_fprf = info.Has(FL_WRITES_FPRF);
  op.wants_ca = info.Has(FL_READS_CA);
  op.sets_ca = info.Has(FL_WRITES_CA);
  op.can_end_block = info.Has(FL_ENDS_BLOCK);
  op.can_cause_exception = info.Has(FL_LOAD_STORE | FL_MAY_RAISE);
  FindControlEffects(op);
  return op;
}
}  // namespace BlockAnalysis
