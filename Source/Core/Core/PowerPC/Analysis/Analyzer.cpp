#include "Core/PowerPC/Analysis/Analyzer.h"

#include <algorithm>
#include <ranges>
#include <string_view>
#include <utility>

#include "Core/HLE/HLE.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace BlockAnalysis
{
namespace
{
using PowerPC::Instruction;

// Every followed branch duplicates code, so a block takes few of them.
constexpr u32 MAX_FOLLOWED_BRANCHES = 2;

bool NameStartsWith(const AnalyzedOp& op, std::string_view prefix)
{
  return std::string_view(op.info->opname).starts_with(prefix);
}

// Decides which branches decoding goes through, and pairs a followed call with its return.
class BranchFollower
{
public:
  bool Follow(AnalyzedOp& op, u32 block_start)
  {
    const bool has_room = m_followed < MAX_FOLLOWED_BRANCHES;
    const OpId id = op.Id();
    // A branch back to before the block closes a loop whose head lies elsewhere, and a loop goes
    // round more often than it leaves, so the head is decoded next. Only a block that has followed
    // nothing yet does so: further on, a branch back more likely closes an enclosing loop, which
    // would take the inner loops that the block holds into it.
    if (id == OpId::bcx && m_followed == 0 && !op.inst.LK() && op.inst.TestsCondition() &&
        !op.inst.DecrementsCTR() && op.branch_target < block_start && op.branch_target < op.address)
    {
      op.stays_if_taken = true;
      ForgetCall();
      ++m_followed;
      return true;
    }
    if (id == OpId::bx || (id == OpId::bcx && op.inst.AlwaysBranches()))
    {
      if (op.inst.LK())
        m_pending_call = &op;
      m_followed += has_room;
      return has_room;
    }

    if (id == OpId::mtspr && op.inst.SPR() == SPR_LR)
      ForgetCall();
    if (id != OpId::bclrx || op.inst.LK() || !m_pending_call)
      return false;

    op.branch_target = m_pending_call->address + sizeof(Instruction);
    if (!op.inst.AlwaysBranches() || !has_room)
      return false;

    op.skip = true;
    m_pending_call->call_returns_inline = true;
    ForgetCall();
    ++m_followed;
    return true;
  }

  void ForgetCall() { m_pending_call = nullptr; }

private:
  AnalyzedOp* m_pending_call = nullptr;
  u32 m_followed = 0;
};

bool MayFallThrough(const AnalyzedOp& op)
{
  switch (op.Id())
  {
  case OpId::bcx:
  case OpId::bclrx:
    return !op.inst.AlwaysBranches();
  case OpId::bcctrx:
    return op.inst.TestsCondition();
  case OpId::tw:
  case OpId::twi:
    return true;
  default:
    return false;
  }
}

// Whether one of the branches, other than a call, jumps forward to the address, and the code there
// is not in the block yet.
bool IsJumpedToFromAbove(std::span<const AnalyzedOp> decoded, u32 address)
{
  const auto jumps_there = [address](const AnalyzedOp& op) {
    return (op.Id() == OpId::bx || op.Id() == OpId::bcx) && !op.inst.LK() && !op.stays_if_taken &&
           op.branch_target == address && op.address < address;
  };
  return std::ranges::any_of(decoded, jumps_there) &&
         std::ranges::none_of(decoded,
                              [address](const AnalyzedOp& op) { return op.address == address; });
}

bool IsPlainBranch(const AnalyzedOp& op)
{
  const OpId id = op.Id();
  return (id == OpId::bx || id == OpId::bcx || id == OpId::bclrx || id == OpId::bcctrx) &&
         !op.inst.LK();
}

// Whether going round the loop again gives the same result until something else changes memory:
// it only loads and computes, and changes no register that it takes from the previous round.
bool IsPollingLoop(std::span<const AnalyzedOp> loop)
{
  BitSet32 inputs;
  BitSet32 written;
  for (const AnalyzedOp& op : loop)
  {
    const OpType type = op.info->type;
    if (type == OpType::Branch && !op.branch_decrements_ctr)
      continue;
    if (type != OpType::Integer && type != OpType::Load)
      return false;

    inputs |= op.gprs_read & ~written;
    if (!(op.gprs_written & inputs).Empty())
      return false;
    written |= op.gprs_written;
  }
  return true;
}

// What the rest of the block does with one register file.
template <typename Set>
struct Liveness
{
  void StepBackOver(Set read, Set written, bool may_leave)
  {
    in_use |= read | written;
    discardable = may_leave ? Set{} : (discardable | written) & ~read;
  }

  Set in_use;
  Set discardable;
};

// Steps one flag back over an instruction. `op_wants` comes in as whether the instruction reads
// the flag, and goes out as whether the flag is wanted after it.
void StepFlagBack(bool& wanted, bool& op_wants, bool op_sets, bool may_leave)
{
  const bool op_reads = op_wants;
  op_wants = wanted || may_leave;
  wanted = op_reads || (op_wants && !op_sets);
}

// The interpreter keeps the target of scalar arithmetic as it was when the exception it raises is
// enabled. Compiled arithmetic looks at no enable bits, but where the instruction is left to the
// interpreter, the value before it may live on through it.
BitSet32 FPRsKeptThrough(const AnalyzedOp& op, const Analyzer::Switches& switches)
{
  const OpType type = op.info->type;
  const bool is_scalar_arithmetic = (type == OpType::SingleFP || type == OpType::DoubleFP) &&
                                    op.info->Has(FL_FLOAT_EXCEPTION) && op.info->Has(FL_WRITES_FD);
  const bool may_be_interpreted = switches.floating_point_off || switches.float_exceptions ||
                                  switches.div_by_zero_exceptions || op.inst.Rc();
  if (!is_scalar_arithmetic || !may_be_interpreted)
    return {};
  return BitSet32{int(op.inst.FD())};
}

BitSet32 CopiedOperands(const AnalyzedOp& op)
{
  BitSet32 operands;
  if (op.info->Has(FL_COPIES_FA))
    operands.Set(int(op.inst.FA()));
  if (op.info->Has(FL_COPIES_FB))
    operands.Set(int(op.inst.FB()));
  if (op.info->Has(FL_COPIES_FC))
    operands.Set(int(op.inst.FC()));
  return operands;
}

void TrackPrecision(std::span<AnalyzedOp> ops, const Analyzer::Switches& switches)
{
  BitSet32 single;
  BitSet32 duplicated;
  BitSet32 store_safe;
  for (AnalyzedOp& op : ops)
  {
    // The branches that come here bring what they knew, which may be less.
    if (op.entered_by_branch_only)
      single = duplicated = store_safe = {};
    op.fprs_single = single;
    op.fprs_duplicated = duplicated;
    op.fprs_store_safe_before = store_safe;

    if (op.fpr_written != NO_FPR)
    {
      const OpType type = op.info->type;
      const bool rounds_scalar = type == OpType::SingleFP || op.Id() == OpId::frspx;
      const bool fills_both = rounds_scalar || NameStartsWith(op, "lfs");
      const BitSet32 sources = CopiedOperands(op);
      const bool copies = !sources.Empty();

      // What may still be the value from before keeps only what was known of that.
      const BitSet32 kept = FPRsKeptThrough(op, switches);
      const auto set = [&](BitSet32& facts, bool holds) {
        facts.Set(op.fpr_written, holds && (kept & ~facts).Empty());
      };
      set(duplicated, fills_both);
      set(single, copies ? (sources & ~single).Empty()
                         : fills_both || type == OpType::PS || type == OpType::LoadPS);
      set(store_safe,
          copies ? (sources & ~store_safe).Empty() : rounds_scalar || type == OpType::PS);
    }
    op.fprs_store_safe_after = store_safe;
  }
}

void FindQuantizers(AnalyzedBlock& block, std::span<const AnalyzedOp> ops)
{
  for (const AnalyzedOp& op : ops)
  {
    const u32 spr = op.inst.SPR();
    if (op.info->type == OpType::LoadPS || op.info->type == OpType::StorePS)
      block.gqrs_used.Set(int(op.info->Has(FL_READS_B) ? op.inst.IIndexed() : op.inst.I()));
    else if (op.Id() == OpId::mtspr && spr >= SPR_GQR0 && spr <= SPR_GQR7)
      block.gqrs_modified.Set(int(spr - SPR_GQR0));
  }
}
}  // namespace

u32 Analyzer::Analyze(u32 address, AnalyzedBlock& block, std::span<AnalyzedOp> buffer) const
{
  block = {};
  block.address = address;
  const u32 next_address = Decode(block, buffer);
  block.broken |= buffer.size() == 1;

  const std::span<AnalyzedOp> ops = buffer.first(block.instruction_count);
  if (ops.size() > 1)
    ReorderOps(ops);
  FindLiveValues(block, ops);
  TrackPrecision(ops, m_switches);
  FindQuantizers(block, ops);
  return next_address;
}

u32 Analyzer::Decode(AnalyzedBlock& block, std::span<AnalyzedOp> buffer) const
{
  const bool follows =
      m_switches.follow_branches && HasOption(OPTION_BRANCH_FOLLOW) && buffer.size() > 1;
  BranchFollower follower;
  u32 address = block.address;
  bool after_exit = false;
  bool joined_past = false;
  bool fpu_checked = false;
  for (AnalyzedOp& op : buffer)
  {
    const PowerPC::TryReadInstructionResult fetch = m_system.GetMMU().TryReadInstruction(address);
    if (!fetch.valid)
      break;

    op = DescribeInstruction(fetch.hex, address);
    op.decoded_at = block.instruction_count;
    op.entered_by_branch_only = std::exchange(after_exit, false);
    if (op.entered_by_branch_only)
      fpu_checked = false;
    FillOpUsage(block, op, fpu_checked);
    ++block.instruction_count;
    block.cycle_count += op.info->num_cycles;
    block.physical_ranges.Insert(fetch.physical_address,
                                 fetch.physical_address + sizeof(Instruction));

    // Code that a branch further up skips to, past a branch that leaves the block, stays in the
    // block; nothing runs on into it. The branch is not followed then, so that the code comes next.
    // Nor is any branch after it: what it leads to is most often the loop around the block, whose
    // own inner loops would then keep nothing in the host at their heads.
    const u32 next = address + sizeof(Instruction);
    const bool joins_past = HasOption(OPTION_JOIN_PAST_EXITS) && IsPlainBranch(op) &&
                            !MayFallThrough(op) &&
                            IsJumpedToFromAbove(buffer.first(block.instruction_count - 1), next);
    joined_past |= joins_past;
    const bool followed = follows && !joined_past && follower.Follow(op, block.address);
    op.is_idle_loop_branch =
        op.branch_target == block.address && IsPollingLoop(buffer.first(block.instruction_count));
    if (followed)
    {
      address = op.branch_target;
      continue;
    }

    address += sizeof(Instruction);
    if (joins_past)
    {
      after_exit = true;
      follower.ForgetCall();
    }
    else if (HasOption(OPTION_CONDITIONAL_CONTINUE) && MayFallThrough(op))
    {
      follower.ForgetCall();
    }
    else if (op.can_end_block)
    {
      return address;
    }
  }

  block.memory_exception = block.instruction_count == 0;
  // Where the code after a way out could not be decoded, the block ends with the way out.
  block.broken = !block.memory_exception && !after_exit;
  return address;
}

// Adds what depends on the instruction's place in the block and on the analyser's settings.
void Analyzer::FillOpUsage(AnalyzedBlock& block, AnalyzedOp& op, bool& fpu_checked) const
{
  const GekkoOPInfo& info = *op.info;
  // The first instruction on the way in that uses the FPU looks at MSR.FP, and may take the
  // exception. Code that only branches reach may be entered before the block's first look.
  const bool first_to_use_fpu = info.Has(FL_USES_FPU) && !fpu_checked;
  fpu_checked |= first_to_use_fpu;
  block.uses_fpu |= first_to_use_fpu;

  op.can_cause_exception |= first_to_use_fpu ||
                            (m_switches.float_exceptions && info.Has(FL_FLOAT_EXCEPTION)) ||
                            (m_switches.div_by_zero_exceptions && info.Has(FL_FLOAT_DIVIDE));
  op.in_carry_chain =
      HasOption(OPTION_CARRY_MERGE) && op.wants_ca && op.sets_ca && info.type == OpType::Integer;
}

void Analyzer::FindLiveValues(AnalyzedBlock& block, std::span<AnalyzedOp> ops) const
{
  bool wants_fprf = true;
  bool wants_ca = true;
  Liveness<BitSet32> gprs;
  Liveness<BitSet32> fprs;
  Liveness<BitSet8> crs;
  BitSet32 fprs_read_later;

  for (AnalyzedOp& op : ops | std::views::reverse)
  {
    // A store may fill the gather pipe, and the block may be left for the interrupt after it.
    if (op.info->IsStore() || op.Id() == OpId::eieio)
    {
      gprs.discardable = fprs.discardable = {};
      crs.discardable = {};
    }

    const bool hooked = IsHooked(op.address);
    const bool may_leave = hooked || op.can_end_block || op.can_cause_exception;
    StepFlagBack(wants_fprf, op.wants_fprf, op.sets_fprf, may_leave);
    StepFlagBack(wants_ca, op.wants_ca, op.sets_ca, may_leave);

    op.gprs_in_use = gprs.in_use;
    op.gprs_discardable = gprs.discardable;
    op.fprs_in_use = fprs.in_use;
    op.fprs_discardable = fprs.discardable;
    op.crs_in_use = crs.in_use;
    op.crs_discardable = crs.discardable;
    op.fprs_read_later = fprs_read_later;
    block.gpr_inputs = (block.gpr_inputs & ~op.gprs_written) | op.gprs_read;

    // Everything is written back for a hook, so nothing is worth keeping across it.
    if (hooked)
    {
      gprs = fprs = {};
      crs = {};
      fprs_read_later = {};
      continue;
    }

    if (!NameStartsWith(op, "stfd"))
      fprs_read_later |= op.fprs_read;
    gprs.StepBackOver(op.gprs_read, op.gprs_written, may_leave);
    fprs.StepBackOver(op.fprs_read | FPRsKeptThrough(op, m_switches), op.FPRsWritten(), may_leave);
    crs.StepBackOver(op.crs_read, op.crs_written, may_leave);
  }
}

bool Analyzer::IsHooked(u32 address) const
{
  const PowerPC::CoreMode mode = m_system.GetPowerPC().GetMode();
  return HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), address, mode) ||
         HasBreakPoint(address);
}

bool Analyzer::HasBreakPoint(u32 address) const
{
  return m_system.GetPowerPC().GetBreakPoints().IsAddressBreakPoint(address);
}
}  // namespace BlockAnalysis
