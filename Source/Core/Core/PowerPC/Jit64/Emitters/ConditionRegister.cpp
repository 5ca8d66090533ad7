// Compares and the condition register. A field is the 64-bit difference of what was compared, so a
// branch right after a compare can use the host's flags; where nothing after the branch reads the
// field, only the taken side stores it, and only when it leaves the block or goes to code that
// reads the field before overwriting it. XER.SO is not copied into the field.

#include <algorithm>
#include <span>
#include <utility>

#include "Common/Assert.h"
#include "Core/HLE/HLE.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/System.h"

using namespace X64;
using namespace PowerPC;

namespace
{
// Keeps a field above zero, and so GT alive, when its low half is cleared for EQ.
constexpr u8 CR_WORD_NONZERO_BIT = 32;

// The field and the bit within it of a bit as instructions number them, where 3 is LT and 0 is SO.
constexpr u32 FieldOf(u32 crb)
{
  return crb / 4;
}

constexpr u32 BitOf(u32 crb)
{
  return 3 - crb % 4;
}

constexpr CRBits FlagOf(u32 bit)
{
  return CRBits(1u << bit);
}

// The host condition under which a comparison sets the flag, for the flags of CMP.
constexpr X64Condition ConditionOf(CRBits flag, bool is_signed)
{
  if (flag == CR_LT)
    return is_signed ? CC_L : CC_B;
  return flag == CR_GT ? (is_signed ? CC_G : CC_A) : CC_E;
}
}  // namespace

// Where the code still ends at `flags_of_result`, the host's flags are those of the instruction
// that computed the result, and so of its compare with zero.
void Jit64::StoreResultCR0(u32 reg, bool may_be_negative, const u8* flags_of_result)
{
  if (gpr.IsKnownConstant(reg))
  {
    StoreImmediateCR0(gpr.SImm32(reg));
    return;
  }
  if (IsFieldDiscardable(0))
    return;

  auto [Rresult] = Realized(gpr.UseAnywhere(reg, Read));
  const X64Operand result = Rresult;
  Rresult.Unlock();
  const bool flags_hold = flags_of_result && GetCodePtr() == flags_of_result;
  if (IsFieldReadOnlyByNextBranch(0))
  {
    if (!flags_hold)
      CMP(32, result, Imm8(0));
    DoMergedBranchCondition(Comparison{0, result, Imm32(0), true, reg});
    return;
  }

  if (!CanMergeWithNextBranch(0) &&
      LeavesCR0ToLaterBranch(StoredComparison{CurrentIndex(), reg, std::nullopt, 0, true}))
  {
    return;
  }

  X64Register word = RSCRATCH;
  if (may_be_negative || !result.IsSimpleReg())
    MOVSX(64, 32, word, result);
  else
    word = result.GetSimpleReg();
  MOV(64, Guest::CR(0), word);

  if (CanMergeWithNextBranch(0))
  {
    // Extending and storing the word leave the flags alone.
    if (!flags_hold)
      TEST(64, word, word);
    DoMergedBranchCondition();
    return;
  }
  m_stored_comparisons[0] = StoredComparison{CurrentIndex(), reg, std::nullopt, 0, true};
}

// Once the result of an AND with an immediate has been overwritten, its source still tells a
// branch what the field holds.
void Jit64::StoreMaskedCR0(u32 result, u32 source, u32 mask, const u8* flags_of_result)
{
  if (LeavesMaskedCR0ToLaterBranch(result, source, mask))
    return;
  StoreResultCR0(result, s32(mask) < 0, flags_of_result);
  // A field left unstored to a later branch stays the result's, whose source may change first.
  std::optional<StoredComparison>& stored = m_stored_comparisons[0];
  if (result != source && stored && stored->index == CurrentIndex() && stored->in_memory)
    stored = StoredComparison{CurrentIndex(), source, std::nullopt, 0, true, mask};
}

// Where it does, the field is kept as the source ANDed with the mask.
bool Jit64::LeavesMaskedCR0ToLaterBranch(u32 result, u32 source, u32 mask)
{
  return result != source && !gpr.IsKnownConstant(result) && !gpr.IsKnownConstant(source) &&
         !IsFieldDiscardable(0) && !CanMergeWithNextBranch(0) &&
         LeavesCR0ToLaterBranch(
             StoredComparison{CurrentIndex(), source, std::nullopt, 0, true, mask});
}

void Jit64::StoreImmediateCR0(s32 value)
{
  StoreImmediateCR(0, value);
}

void Jit64::StoreImmediateCR(u32 field, s64 value)
{
  if (std::in_range<s32>(value))
  {
    MOV(64, Guest::CR(field), Imm32(u32(value)));
  }
  else
  {
    MOV(64, RSCRATCH, Imm64(u64(value)));
    MOV(64, Guest::CR(field), RSCRATCH);
  }
  if (CanMergeWithNextBranch(field))
    DoMergedBranchImmediate(value);
}

void Jit64::cmpXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  using enum OpId;
  const OpId id = js.currentOp->Id();
  if (id != cmp && id != cmpl && id != cmpi && id != cmpli)
  {
    ALERT_WARNING("cmpXX");
    FallBackToInterpreter(inst);
    return;
  }
  const bool is_signed = id == cmp || id == cmpi;
  const auto extend = [is_signed](u32 value) { return is_signed ? s64{s32(value)} : s64{value}; };
  const u32 field = inst.CRFD();

  auto [Ra, Rb] = Realized(gpr.UseAnywhere(inst.RA(), Read),
                           CurrentOpHas(FL_READS_B)
                               ? gpr.UseAnywhere(inst.RB(), Read)
                               : RCOperand::FromImmediate(is_signed ? inst.SIMM() : inst.UIMM()));
  const X64Operand a = Ra;
  const X64Operand b = Rb;
  Ra.Unlock();
  Rb.Unlock();
  if (a.IsImm() && b.IsImm())
  {
    StoreImmediateCR(field, extend(u32(a.ImmValue())) - extend(u32(b.ImmValue())));
    return;
  }

  if (IsFieldDiscardable(field))
    return;
  // What a zero-extending load left in a register is below 2^31.
  const auto below_sign = [this](u32 reg) { return s32(BitsLeftByLoad(reg)) >= 0; };
  const bool non_negative = is_signed && below_sign(inst.RA()) &&
                            (CurrentOpHas(FL_READS_B) ? below_sign(inst.RB()) : inst.SIMM() >= 0);
  const Comparison comparison{
      field,        a,           b,
      is_signed,    inst.RA(),   CurrentOpHas(FL_READS_B) ? std::optional(inst.RB()) : std::nullopt,
      std::nullopt, non_negative};
  StoredComparison stored{CurrentIndex(), inst.RA(),
                          CurrentOpHas(FL_READS_B) ? std::optional(inst.RB()) : std::nullopt,
                          is_signed ? inst.SIMM() : s32(inst.UIMM()), is_signed};
  std::optional<int> left_to_loop;
  bool read_only_if_taken = IsFieldReadOnlyByNextBranch(field);
  if (!read_only_if_taken && CanMergeWithNextBranch(field) &&
      FlagOf(BitOf(js.currentOp[1].inst.BI())) != CR_SO)
  {
    left_to_loop = FindLoopBranchBeforeOverwrite(field, stored);
    read_only_if_taken = left_to_loop.has_value();
  }
  const bool store_if_not_taken =
      !read_only_if_taken && IsFieldReadOnlyOutsideNextLoopBranch(field);
  if (!store_if_not_taken && !read_only_if_taken)
  {
    if (!CanMergeWithNextBranch(field) && HasLaterReader(field, stored))
    {
      stored.in_memory = false;
      m_stored_comparisons[field] = stored;
      return;
    }
    const X64Register word = StoreComparison(comparison, CanMergeWithNextBranch(field));
    m_stored_comparisons[field] = stored;
    if (CanMergeWithNextBranch(field))
    {
      if (b.IsZero())
        TEST(64, word, word);
      DoMergedBranchCondition();
    }
    return;
  }

  X64Operand left = a;
  if (a.IsImm() || (a.IsMemory() && !b.IsImm()))
  {
    MOV(32, RSCRATCH, a);
    left = RSCRATCH;
  }
  CMP(32, left, b);
  DoMergedBranchCondition(comparison, store_if_not_taken);
  if (store_if_not_taken)
    m_stored_comparisons[field] = stored;
  if (left_to_loop)
    m_fields_left_to_loops[field] = FieldLeftToLoop{stored, *left_to_loop};
}

// From wherever the compared registers are now: they may have moved since, but still hold what was
// compared.
void Jit64::StoreComparisonAgain(const Comparison& comparison)
{
  auto [Ra, Rb] =
      Realized(gpr.UseAnywhere(*comparison.a_gpr, Read),
               comparison.b_gpr ? gpr.UseAnywhere(*comparison.b_gpr, Read)
                                : RCOperand::FromImmediate(u32(comparison.b.ImmValue())));
  StoreComparison({comparison.field, Ra, Rb, comparison.is_signed, std::nullopt, std::nullopt,
                   comparison.mask, comparison.non_negative});
}

// The field is the 64-bit difference of the operands, each extended as the comparison reads it.
// Registers are zero-extended already, and the subtraction sign-extends an immediate. Operands
// below 2^31 are the same extended either way. Only where `sets_flags` do the host's flags have to
// be those of the subtraction.
X64Register Jit64::StoreComparison(const Comparison& comparison, bool sets_flags)
{
  const bool is_signed = comparison.is_signed && !comparison.non_negative;
  const auto widen = [&](X64Register dest, const X64Operand& value) {
    if (!is_signed)
      MOV(32, dest, value);
    else
      value.IsImm() ? MOV(64, dest, value) : MOVSX(64, 32, dest, value);
    return dest;
  };

  const X64Operand& a = comparison.a;
  if (comparison.mask)
  {
    // Under a mask that clears the sign, the zero-extended AND is the sign-extended one.
    MOV(32, RSCRATCH, a);
    AND(32, RSCRATCH, Imm32(*comparison.mask));
    if (s32(*comparison.mask) < 0)
      MOVSX(64, 32, RSCRATCH, RSCRATCH);
    MOV(64, Guest::CR(comparison.field), RSCRATCH);
    return RSCRATCH;
  }
  X64Operand b = comparison.b;
  // An unsigned difference with an immediate is the register, as it is, less the immediate.
  if (!sets_flags && !is_signed && a.IsSimpleReg() && b.IsImm() && !b.IsZero() &&
      b.SignedImmValue() > 0)
  {
    LEA(64, RSCRATCH, Mem(a.GetSimpleReg(), -s32(b.SignedImmValue())));
    MOV(64, Guest::CR(comparison.field), RSCRATCH);
    return RSCRATCH;
  }
  const bool use_a_as_is = !is_signed && a.IsSimpleReg() && b.IsZero();
  const X64Register word = use_a_as_is ? a.GetSimpleReg() : widen(RSCRATCH, a);
  if (b.IsImm() ? !is_signed && b.SignedImmValue() < 0 : is_signed || b.IsMemory())
  {
    b = widen(RSCRATCH2, b);
  }

  if (!b.IsZero())
    SUB(64, word, b);
  MOV(64, Guest::CR(comparison.field), word);
  return word;
}

// Whether the instructions from `index` on write the field before anything reads it or the block
// may be left. The search goes on past plain loads and stores, where the analyser's stops.
bool Jit64::IsFieldOverwrittenFrom(int index, u32 field) const
{
  if (m_settings.register_cache_off || IsDebuggingEnabled())
    return false;

  const int count = int(code_block.instruction_count);
  // The check that follows the instruction before comes first.
  if (index > 0 && size_t(index) <= m_may_check_gather_pipe_after.size() &&
      m_may_check_gather_pipe_after[index - 1])
  {
    return false;
  }
  for (const AnalyzedOp& op :
       std::span(m_code_buffer).subspan(0, count).subspan(std::min(index, count)))
  {
    if (MayLeaveBlockAt(op) || op.crs_read[int(field)])
      return false;
    if (op.crs_written[int(field)])
      return true;
  }
  return false;
}

bool Jit64::MayLeaveBlockAt(const AnalyzedOp& op) const
{
  return op.can_end_block || (op.can_cause_exception && !IsPlainAccess(op)) ||
         op.Id() == OpId::eieio ||
         HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), op.address, PowerPC::CoreMode::JIT);
}

// For a compare that the next branch reads: the branch back within the block that the field then
// lives on to, if nothing reads the field or may leave the block on the way, no branch comes in on
// the way with the field of another compare, what was compared stays as it is up to there, and the
// loop's head overwrites the field before anything reads it. The branch then stores the field only
// where it does not go round.
std::optional<int> Jit64::FindLoopBranchBeforeOverwrite(u32 field,
                                                        const StoredComparison& stored) const
{
  if (m_settings.register_cache_off || IsDebuggingEnabled())
    return std::nullopt;
  const int count = int(code_block.instruction_count);
  for (int i = CurrentIndex() + 2; i < count; ++i)
  {
    const AnalyzedOp& op = m_code_buffer[i];
    if ((!m_is_join_target.empty() && m_is_join_target[i]) || ChangesComparison(op, stored, field))
      return std::nullopt;
    // Whatever the analyser lists, such a branch reads no field but the one that it tests.
    if (const std::optional<int> head = FindHeadGoneBackTo(i);
        head && (!op.inst.TestsCondition() || FieldOf(op.inst.BI()) != field))
    {
      return IsFieldOverwrittenFrom(*head, field) ? std::optional(i) : std::nullopt;
    }
    if (op.crs_read[int(field)] || MayLeaveBlockAt(op))
      return std::nullopt;
  }
  return std::nullopt;
}

bool Jit64::IsFieldDiscardable(u32 field) const
{
  return IsFieldOverwrittenFrom(CurrentIndex() + 1, field);
}

// Only the taken side of the branch after the instruction may read the field, which is then left
// in the host's flags for the not-taken side.
bool Jit64::IsFieldReadOnlyByNextBranch(u32 field) const
{
  return CanMergeWithNextBranch(field) && FlagOf(BitOf(js.currentOp[1].inst.BI())) != CR_SO &&
         IsFieldOverwrittenFrom(CurrentIndex() + 2, field);
}

// The next branch goes round the loop, where the field is written before anything reads it, so
// that only the way out needs the field stored.
bool Jit64::IsFieldReadOnlyOutsideNextLoopBranch(u32 field) const
{
  return CanMergeWithNextBranch(field) && FlagOf(BitOf(js.currentOp[1].inst.BI())) != CR_SO &&
         RepeatsLoop(js.currentOp[1]) && IsFieldOverwrittenFrom(0, field);
}

bool Jit64::CanMergeWithNextBranch(u32 field) const
{
  const AnalyzedOp* const next = MergeCandidate();
  return next && m_analyzer.HasOption(BlockAnalysis::OPTION_BRANCH_MERGE) &&
         next->info->Has(FL_READS_CR_BI) && next->inst.TestsCondition() && !next->stays_if_taken &&
         !next->inst.DecrementsCTR() && FieldOf(next->inst.BI()) == field;
}

// The host's flags are those of a signed comparison with zero, or those of the comparison that the
// taken side has still to store.
void Jit64::DoMergedBranchCondition(std::optional<Comparison> unstored, bool store_if_not_taken)
{
  const AnalyzedOp& branch = js.currentOp[1];
  const CRBits flag = FlagOf(BitOf(branch.inst.BI()));
  if (flag == CR_SO)
  {
    DoMergedBranchImmediate(0);
    return;
  }

  ConsumeNextInstruction();
  ASSERT_MSG(MASTER, gpr.IsAllUnlocked(), "DoMergedBranchCondition");
  const X64Condition is_set = ConditionOf(flag, !unstored || unstored->is_signed);
  const X64Condition taken = branch.inst.BranchesIfTrue() ? is_set : Inverse(is_set);
  if (!TryJoinAheadIf(branch, taken, unstored))
  {
    const JumpFixup not_taken = J_CC(Inverse(taken), Jump::Near);
    EmitMergedBranch(branch, unstored);
    SetJumpTarget(not_taken);
  }
  if (store_if_not_taken)
    StoreComparison(*unstored);
  WriteNotTakenBranch(branch);
}

void Jit64::DoMergedBranchImmediate(s64 value)
{
  const AnalyzedOp& branch = js.currentOp[1];
  const CRBits result = value < 0 ? CR_LT : value > 0 ? CR_GT : CR_EQ;
  ConsumeNextInstruction();
  ASSERT_MSG(MASTER, gpr.IsAllUnlocked(), "DoMergedBranchImmediate");
  if ((FlagOf(BitOf(branch.inst.BI())) == result) == branch.inst.BranchesIfTrue())
    EmitMergedBranch(branch, std::nullopt);
  else
    WriteNotTakenBranch(branch);
}

// The merge is offered only to branches that test a CR bit.
void Jit64::EmitMergedBranch(const AnalyzedOp& branch, const std::optional<Comparison>& unstored)
{
  using enum OpId;
  if (const OpId id = branch.Id(); id != bcx && id != bclrx && id != bcctrx)
  {
    ALERT_WARNING("WTF invalid branch");
    return;
  }
  WriteTakenBranch(branch, unstored);
}

// Whether an instruction may change what a compare compared, or what its field holds.
bool Jit64::ChangesComparison(const AnalyzedOp& op, const StoredComparison& stored, u32 field) const
{
  using enum OpId;
  Common::BitSet32 compared{int(stored.a)};
  if (stored.b)
    compared.Set(int(*stored.b));
  return !(op.gprs_written & compared).Empty() || op.crs_written[int(field)] ||
         op.info->type == OpType::System || op.Id() == lswi || op.Id() == lswx ||
         HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), op.address, PowerPC::CoreMode::JIT);
}

// Whether the field still holds what its stored compare compared once the instructions up to `last`
// have run. Another path may join on the way only where every path brings the same compare.
bool Jit64::IsComparisonValidUpTo(u32 field, int last) const
{
  const std::optional<StoredComparison>& stored = m_stored_comparisons[field];
  if (!stored)
    return false;
  for (int i = stored->index + 1; i <= last; ++i)
  {
    if (ChangesComparison(m_code_buffer[i], *stored, field))
      return false;
    if (m_is_join_target.empty() || !m_is_join_target[i])
      continue;
    const auto point = std::ranges::lower_bound(m_join_points, i, {}, &JoinPoint::index);
    if (point == m_join_points.end() || point->index != i ||
        point->snapshot.comparisons[field] != stored)
    {
      return false;
    }
  }
  return true;
}

auto Jit64::ValidComparisonsUpTo(int last) const -> StoredComparisons
{
  StoredComparisons valid;
  for (u32 field = 0; field < valid.size(); ++field)
  {
    if (m_stored_comparisons[field] && m_stored_comparisons[field]->in_memory &&
        IsComparisonValidUpTo(field, last))
      valid[field] = m_stored_comparisons[field];
  }
  return valid;
}

// Whether each branch further on that may join the instruction comes from a compare like the stored
// one, which is itself stored, with nothing between that changes what it compared.
bool Jit64::BranchesBackCompareAlike(int target, u32 field) const
{
  using enum OpId;
  const StoredComparison& stored = *m_stored_comparisons[field];
  const u32 address = m_code_buffer[target].address;
  const int count = int(code_block.instruction_count);
  for (int from = target + 1; from < count; ++from)
  {
    const AnalyzedOp& branch = m_code_buffer[from];
    const bool may_join = (branch.Id() == bcx || branch.Id() == bx) && !branch.inst.LK() &&
                          branch.branch_target == address;
    if (!may_join)
      continue;

    int compare = from - 1;
    while (compare > target && !m_code_buffer[compare].crs_written[int(field)])
      --compare;
    const AnalyzedOp& op = m_code_buffer[compare];
    const bool is_compare =
        op.Id() == cmp || op.Id() == cmpl || op.Id() == cmpi || op.Id() == cmpli;
    const bool is_signed = op.Id() == cmp || op.Id() == cmpi;
    const bool alike =
        compare > target && is_compare && op.inst.CRFD() == field && op.inst.RA() == stored.a &&
        is_signed == stored.is_signed && !stored.mask &&
        (op.info->Has(FL_READS_B)
             ? stored.b == op.inst.RB()
             : !stored.b && stored.b_imm == (is_signed ? op.inst.SIMM() : s32(op.inst.UIMM())));
    // A compare whose field nothing reads later is not stored.
    if (!alike || IsFieldOverwrittenFrom(compare + 1, field) ||
        IsFieldOverwrittenFrom(compare + 2, field))
    {
      return false;
    }
    for (int i = compare + 1; i <= from; ++i)
    {
      if (ChangesComparison(m_code_buffer[i], stored, field) ||
          (!m_is_join_target.empty() && m_is_join_target[i]))
      {
        return false;
      }
    }
  }
  return true;
}

// What a join point may take for granted of the fields: what the path that runs into it knows, if
// every branch that joins it brings the same.
auto Jit64::ComparisonsKeptAt(int index) const -> StoredComparisons
{
  // The block is entered at its start from anywhere.
  if (index == 0)
    return {};
  StoredComparisons kept = ValidComparisonsUpTo(index - 1);
  for (u32 field = 0; field < kept.size(); ++field)
  {
    // A field that is overwritten there is of no use, and would only keep other paths out.
    const bool joins_agree =
        kept[field] && !IsFieldOverwrittenFrom(index, field) &&
        std::ranges::all_of(m_pending_joins,
                            [&](const PendingJoin& join) {
                              return join.target != index ||
                                     join.snapshot.comparisons[field] == kept[field];
                            }) &&
        BranchesBackCompareAlike(index, field);
    if (!joins_agree)
      kept[field].reset();
  }
  return kept;
}

// Whether the compare may leave its field to a branch further on: the one instruction that reads
// it, after which the field is overwritten before anything else sees it. On the way there come only
// integer arithmetic and plain loads and stores that leave what was compared alone.
bool Jit64::HasLaterReader(u32 field, const StoredComparison& stored) const
{
  return FindLaterReader(field, stored).has_value();
}

// The index of that branch.
std::optional<int> Jit64::FindLaterReader(u32 field, const StoredComparison& stored) const
{
  using enum OpId;
  if (!m_analyzer.HasOption(BlockAnalysis::OPTION_CONDITIONAL_CONTINUE))
    return std::nullopt;
  const int count = int(code_block.instruction_count);
  for (int i = CurrentIndex() + 1; i < count; ++i)
  {
    const AnalyzedOp& op = m_code_buffer[i];
    if ((!m_is_join_target.empty() && m_is_join_target[i]) || op.skip ||
        ChangesComparison(op, stored, field))
    {
      return std::nullopt;
    }
    if (op.crs_read[int(field)])
    {
      const bool is_branch = op.Id() == bcx || op.Id() == bclrx || op.Id() == bcctrx;
      const bool reads_once = is_branch && op.inst.TestsCondition() && !op.inst.DecrementsCTR() &&
                              !op.stays_if_taken && FieldOf(op.inst.BI()) == field &&
                              FlagOf(BitOf(op.inst.BI())) != CR_SO &&
                              IsFieldOverwrittenFrom(i + 1, field);
      return reads_once ? std::optional(i) : std::nullopt;
    }
    const bool plain_arithmetic =
        op.info->type == OpType::Integer && !op.can_end_block && !op.can_cause_exception;
    if (op.info->Has(FL_USES_FPU) || !(IsPlainAccess(op) || plain_arithmetic))
      return std::nullopt;
  }
  return std::nullopt;
}

// A record form leaves CR0 to the branch that reads it, as a compare leaves its field: the branch
// tests the result again, and its taken side stores the field where it leaves or goes to code that
// may see it. The result may be overwritten before the branch where it is an AND of a register
// that is not.
bool Jit64::LeavesCR0ToLaterBranch(const StoredComparison& stored)
{
  if (!FindLaterReader(0, stored))
    return false;
  m_stored_comparisons[0] = stored;
  m_stored_comparisons[0]->in_memory = false;
  return true;
}

// For the taken side of the branch that reads the field.
auto Jit64::UnstoredComparison(u32 field) -> std::optional<Comparison>
{
  const std::optional<StoredComparison>& stored = m_stored_comparisons[field];
  if (!stored || stored->in_memory)
    return std::nullopt;
  return RealizedComparison(field, *stored);
}

// From wherever the compared registers are now.
auto Jit64::RealizedComparison(u32 field, const StoredComparison& stored) -> Comparison
{
  auto [Ra, Rb] =
      Realized(gpr.UseAnywhere(stored.a, Read), stored.b ? gpr.UseAnywhere(*stored.b, Read)
                                                         : RCOperand::FromImmediate(stored.b_imm));
  const Comparison comparison{field, Ra, Rb, stored.is_signed, stored.a, stored.b, stored.mask};
  Ra.Unlock();
  Rb.Unlock();
  return comparison;
}

// Where the branch back does not go round, the fields that it was to carry into the next round. On
// the way on past the branch, only those that are read or may be seen before they are overwritten.
void Jit64::StoreFieldsLeftTo(const AnalyzedOp& branch, bool going_on)
{
  const int index = int(&branch - m_code_buffer.data());
  for (u32 field = 0; field < m_fields_left_to_loops.size(); ++field)
  {
    const std::optional<FieldLeftToLoop>& left = m_fields_left_to_loops[field];
    if (left && left->branch == index && !(going_on && IsFieldOverwrittenFrom(index + 1, field)))
      StoreComparison(RealizedComparison(field, left->comparison));
  }
}

// For an instruction that the interpreter runs, which may read the fields or leave the block.
void Jit64::StoreUnstoredComparisons()
{
  for (u32 field = 0; field < m_stored_comparisons.size(); ++field)
  {
    if (const std::optional<Comparison> comparison = UnstoredComparison(field))
    {
      StoreComparison(*comparison);
      m_stored_comparisons[field]->in_memory = true;
    }
    // The branch back itself stores its fields when the interpreter runs it.
    if (std::optional<FieldLeftToLoop>& left = m_fields_left_to_loops[field];
        left && left->branch >= CurrentIndex())
    {
      StoreComparison(RealizedComparison(field, left->comparison));
      left.reset();
    }
  }
}

// A branch on a field that a compare further up stored, with nothing between that changes what
// it compared, compares again instead of reading the field back. It may use RSCRATCH.
std::optional<X64Condition> Jit64::CompareAgain(u32 field, u32 bit)
{
  const CRBits flag = FlagOf(bit);
  const std::optional<StoredComparison>& stored = m_stored_comparisons[field];
  if (!stored || flag == CR_SO || !IsComparisonValidUpTo(field, CurrentIndex()))
    return std::nullopt;

  auto [Ra, Rb] = Realized(gpr.UseAnywhere(stored->a, Read),
                           stored->b ? gpr.UseAnywhere(*stored->b, Read)
                                     : RCOperand::FromImmediate(stored->b_imm));
  X64Operand a = Ra;
  if (a.IsImm() || (a.IsMemory() && !Rb.IsImm()))
  {
    MOV(32, RSCRATCH, a);
    a = RSCRATCH;
  }
  // TEST leaves OF clear and SF as the sign of the AND, as a signed compare of it with 0 would.
  if (stored->mask)
    TEST(32, a, Imm32(*stored->mask));
  else
    CMP(32, a, Rb);
  return ConditionOf(flag, stored->is_signed);
}

X64Condition Jit64::GetCRFieldBitCondition(u32 field, u32 bit)
{
  const X64Operand word = Guest::CR(field);
  switch (FlagOf(bit))
  {
  case CR_EQ:
    CMP(32, word, Imm8(0));
    return CC_E;
  case CR_GT:
    CMP(64, word, Imm8(0));
    return CC_G;
  default:
    const u32 index = FlagOf(bit) == CR_LT ? CR_WORD_LT_BIT : CR_WORD_SO_BIT;
    TEST(8, word.Displaced(index / 8), Imm8(u8(1 << index % 8)));
    return CC_NZ;
  }
}

void Jit64::GetCRFieldBit(u32 field, u32 bit, X64Register out, bool negate)
{
  if (bit > 3)
  {
    ASSERT_MSG(JIT, false, "Invalid CR bit");
    return;
  }
  const X64Condition is_set = GetCRFieldBitCondition(field, bit);
  SETcc(negate ? Inverse(is_set) : is_set, out);
}

JumpFixup Jit64::JumpIfCRFieldBit(u32 field, u32 bit, bool jump_if_set)
{
  if (bit > 3)
  {
    ASSERT_MSG(JIT, false, "Invalid CR bit");
    return {};
  }
  const X64Condition is_set = GetCRFieldBitCondition(field, bit);
  return J_CC(jump_if_set ? is_set : Inverse(is_set), Jump::Near);
}

// A word of zero would turn GT on as soon as any other bit is set.
void Jit64::FixZeroFieldGT(X64Register word)
{
  TEST(64, word, word);
  const JumpFixup not_zero = J_CC(CC_NZ);
  BTS(64, word, Imm8(CR_WORD_NOT_GT_BIT));
  SetJumpTarget(not_zero);
}

void Jit64::SetCRFieldBitConstant(u32 field, u32 bit)
{
  MOV(32, RSCRATCH, Imm32(1));
  SetCRFieldBitFromRegister(field, bit, RSCRATCH);
}

void Jit64::ClearCRFieldBit(u32 field, u32 bit)
{
  MOV(32, RSCRATCH, Imm32(0));
  SetCRFieldBitFromRegister(field, bit, RSCRATCH);
}

// The value is 0 or 1 in the register's low byte. Overwrites that register and RSCRATCH2.
void Jit64::SetCRFieldBitFromRegister(u32 field, u32 bit, X64Register value)
{
  const CRBits flag = FlagOf(bit);
  const X64Register word = RSCRATCH2;
  MOV(64, word, Guest::CR(field));
  MOVZX(32, 8, value, value);
  if (flag != CR_GT)
    FixZeroFieldGT(word);
  if (flag == CR_EQ || flag == CR_GT)
    XOR(32, value, Imm8(1));

  if (flag == CR_EQ)
  {
    SHR(64, word, Imm8(32));
    SHL(64, word, Imm8(32));
  }
  else
  {
    const u8 index = flag == CR_GT   ? CR_WORD_NOT_GT_BIT
                     : flag == CR_LT ? CR_WORD_LT_BIT
                                     : CR_WORD_SO_BIT;
    BTR(64, word, Imm8(index));
    SHL(64, value, Imm8(index));
  }
  OR(64, word, value);
  BTS(64, word, Imm8(CR_WORD_NONZERO_BIT));
  MOV(64, Guest::CR(field), word);
}

void Jit64::crLogical(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  using enum OpId;
  const OpId id = js.currentOp->Id();
  const bool same_bit = inst.CRBA() == inst.CRBB();
  const u32 d = inst.CRBD();
  if (same_bit && (id == creqv || id == crorc))
  {
    SetCRFieldBitConstant(FieldOf(d), BitOf(d));
    return;
  }
  if (same_bit && (id == crxor || id == crandc))
  {
    ClearCRFieldBit(FieldOf(d), BitOf(d));
    return;
  }

  const auto read = [this](X64Register dest, u32 crb, bool negate) {
    GetCRFieldBit(FieldOf(crb), BitOf(crb), dest, negate);
  };

  // A negated result is had by negating both inputs and exchanging AND with OR.
  read(RSCRATCH, inst.CRBA(), id == crnor || id == crnand || id == creqv);
  if (!same_bit)
  {
    read(RSCRATCH2, inst.CRBB(), id == crnor || id == crnand || id == crandc || id == crorc);
    if (id == crand || id == crandc || id == crnor)
      AND(8, RSCRATCH, RSCRATCH2);
    else if (id == crxor || id == creqv)
      XOR(8, RSCRATCH, RSCRATCH2);
    else
      OR(8, RSCRATCH, RSCRATCH2);
  }
  SetCRFieldBitFromRegister(FieldOf(d), BitOf(d), RSCRATCH);
}

void Jit64::mcrf(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  if (inst.CRFS() == inst.CRFD())
    return;
  MOV(64, RSCRATCH, Guest::CR(inst.CRFS()));
  MOV(64, Guest::CR(inst.CRFD()), RSCRATCH);
}

void Jit64::mcrxr(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  // The field is SO, OV, CA and a zero.
  MOVZX(32, 8, RSCRATCH, Guest::XER_CARRY);
  MOVZX(32, 8, RSCRATCH2, Guest::XER_SO_OV);
  LEA(32, RSCRATCH, MemIndexed(RSCRATCH, RSCRATCH2, 2));
  ADD(32, RSCRATCH, RSCRATCH);
  LEA(64, RSCRATCH2, Constant(ConditionRegisterNibbleTable));
  MOV(64, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u64)));
  MOV(64, Guest::CR(inst.CRFD()), RSCRATCH);
  // The two bytes are neighbours.
  MOV(16, Guest::XER_CARRY, Imm16(0));
}

void Jit64::mfcr(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  CALL(m_asm_routines.mfcr);
  const auto [Rd] = Realized(gpr.BindHost(inst.RD(), Write));
  MOV(32, Rd, RSCRATCH);
}

void Jit64::mtcrf(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  if (inst.CRM() == 0)
    return;

  const auto [Rs] = Realized(gpr.UseRegisterOrImmediate(inst.RS(), Read));
  if (!Rs.IsImm())
    LEA(64, RSCRATCH2, Constant(ConditionRegisterNibbleTable));
  for (const u32 position : Common::BitSet8::FromMask(u8(inst.CRM())))
  {
    if (Rs.IsImm())
    {
      MOV(64, RSCRATCH, Imm64(ConditionRegisterNibbleTable[Rs.Imm32() >> 4 * position & 0xF]));
    }
    else
    {
      EmitRotateLeft(RSCRATCH, Rs, (32 - 4 * position) % 32);
      AND(32, RSCRATCH, Imm8(0xF));
      MOV(64, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u64)));
    }
    MOV(64, Guest::CR(ConditionRegister::FIELD_COUNT - 1 - position), RSCRATCH);
  }
}
