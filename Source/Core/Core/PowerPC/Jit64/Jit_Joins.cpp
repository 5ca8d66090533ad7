// A branch to an instruction elsewhere in its own block jumps there without leaving the block: the
// registers move to where the code at the destination expects them, and stay in the host.
//
// A branch back checks the downcount, as a block exit does, so every way round a loop ends its time
// slice in time. A branch forward skips the instructions between, whose cycles it gives back.

#include <algorithm>
#include <optional>
#include <ranges>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
bool IsJoinable(const BlockAnalysis::AnalyzedOp& op)
{
  return (op.Id() == OpId::bcx || op.Id() == OpId::bx) && !op.inst.LK() &&
         !op.is_idle_loop_branch && !op.stays_if_taken;
}

// A call that the analyser followed leaves its return to be predicted from the path that led there,
// so no other path may join it.
bool IsBarrier(const BlockAnalysis::AnalyzedOp& op)
{
  const bool is_branch = op.Id() == OpId::bx || op.Id() == OpId::bcx || op.Id() == OpId::bclrx ||
                         op.Id() == OpId::bcctrx;
  return op.skip || (is_branch && op.inst.LK());
}
}  // namespace

bool Jit64::AreExitsWatched() const
{
  return !jo.block_linking || IsDebuggingEnabled() || m_branch_watch.IsRecording() ||
         (m_ppc_state.feature_flags & FEATURE_FLAG_PERFMON) || m_settings.register_cache_off;
}

void Jit64::FindJoinPoints()
{
  m_join_points.clear();
  m_pending_joins.clear();
  m_join_barriers.clear();
  m_join_addresses.clear();
  m_is_join_target.clear();
  m_join_written = {};
  m_round_gprs.clear();
  m_round_fprs.clear();
  m_round_inputs.clear();
  m_round_written.clear();
  m_enclosed_round_gprs.clear();
  m_is_round_head.clear();
  m_is_counted_head.clear();
  m_is_nested_head.clear();
  if (AreExitsWatched())
    return;

  const int count = int(code_block.instruction_count);
  m_join_barriers.push_back(0);
  for (int i = 0; i < count; ++i)
  {
    m_join_barriers.push_back(m_join_barriers.back() + IsBarrier(m_code_buffer[i]));
    m_join_addresses.emplace_back(m_code_buffer[i].address, int(m_code_buffer[i].decoded_at));
    m_join_written |= m_code_buffer[i].gprs_written;
  }
  std::ranges::sort(m_join_addresses);

  // The analyser swaps independent neighbours. Where none was swapped across, the code from there
  // on does what the guest's does from the instruction that was decoded there, if in another order.
  std::vector<bool> runs_in_order(count);
  for (int i = 0, latest = -1; i < count;
       latest = std::max(latest, int(m_code_buffer[i++].decoded_at)))
    runs_in_order[i] = latest == i - 1;

  m_is_join_target.resize(count);
  for (int from = 0; from < count; ++from)
  {
    if (!IsJoinable(m_code_buffer[from]))
      continue;
    for (const auto& target : InstructionsAt(m_code_buffer[from].branch_target))
    {
      const int to = target.second;
      m_is_join_target[to] =
          m_is_join_target[to] || (runs_in_order[to] && to != from && CanJoin(from, to));
    }
  }
  FindRoundsInUse();
}

// A register that a branch back goes on to use in the next round stays where it is until then,
// rather than being written back after its last use in the order of the block and loaded again.
void Jit64::FindRoundsInUse()
{
  const int count = int(code_block.instruction_count);
  m_round_gprs.assign(count, {});
  m_round_fprs.assign(count, {});
  m_round_inputs.assign(count, {});
  m_round_written.assign(count, {});
  m_enclosed_round_gprs.assign(count, {});
  m_is_round_head.assign(count, false);
  m_is_counted_head.assign(count, false);
  std::vector<std::tuple<int, int, Common::BitSet32>> rounds;
  for (int from = 0; from < count; ++from)
  {
    if (!IsJoinable(m_code_buffer[from]))
      continue;
    for (const auto& [address, to] : InstructionsAt(m_code_buffer[from].branch_target))
    {
      if (to >= from || !m_is_join_target[to] || !CanJoin(from, to))
        continue;
      const auto round = std::span(m_code_buffer).subspan(to, from - to + 1);
      Common::BitSet32 gprs, fprs, inputs, written;
      for (const AnalyzedOp& op : round)
      {
        gprs |= op.gprs_read | op.gprs_written;
        fprs |= op.fprs_read | op.FPRsWritten();
        inputs |= op.gprs_read & ~written;
        written |= op.gprs_written;
      }
      m_round_inputs[to] |= inputs;
      m_round_written[to] |= written;
      rounds.emplace_back(to, from, gprs);
      for (int i = to; i <= from; ++i)
      {
        m_round_gprs[i] |= gprs;
        m_round_fprs[i] |= fprs;
      }
      m_is_round_head[to] = gpr.IsDowncountReserved();
      if (gpr.IsCounterReserved() && CountsDown(m_code_buffer[from]))
        m_is_counted_head[to] = true;
    }
  }

  // The head of an outer loop wants what an inner one writes in memory, and would have it stored
  // at each of its own rounds.
  // In a block that goes round to its start, the innermost loops keep theirs, and the block's own
  // rounds give up what they need room for at their heads: the rounds of the inner loop come many
  // times for each of the block's. A branch back that does not close a loop keeps nothing.
  m_is_nested_head.assign(count, false);
  for (const auto& [to, from, gprs] : rounds)
  {
    const bool innermost = std::ranges::none_of(rounds, [to, from](const auto& inner) {
      const auto [inner_to, inner_from, inner_gprs] = inner;
      return inner_to >= to && inner_from <= from && (inner_to != to || inner_from != from);
    });
    if (m_loop && to <= m_loop->last && innermost && ClosesRound(to, from))
    {
      m_is_nested_head[to] = true;
      continue;
    }
    const bool enclosed =
        (m_loop && to <= m_loop->last) || std::ranges::any_of(rounds, [to](const auto& outer) {
          return std::get<0>(outer) < to && std::get<1>(outer) >= to;
        });
    if (enclosed)
    {
      m_round_inputs[to] = m_round_written[to] = {};
      m_enclosed_round_gprs[to] |= gprs;
    }
  }
}

// The head of a loop holds in the host what its rounds use, and what they write as not yet stored,
// so that the branch back neither stores nor loads them. What they do not use gives up its host
// register on the way in, rather than being loaded again at every branch back. A loop inside
// another keeps nothing at its head, but makes room there for its rounds.
void Jit64::KeepRoundGPRs(int head)
{
  const Common::BitSet32 inputs = m_round_inputs[head], written = m_round_written[head];
  if ((inputs | written).Empty())
  {
    if (!m_enclosed_round_gprs[head].Empty())
      gpr.MakeRoomForRound(m_enclosed_round_gprs[head]);
    return;
  }

  if (m_is_nested_head[head])
  {
    gpr.MakeRoomForRound(inputs | written, true);
  }
  else
  {
    Common::BitSet32 unused;
    for (u32 reg = 0; reg < 32; ++reg)
      unused.Set(reg, gpr.IsBound(reg) && !(inputs | written)[reg]);
    gpr.Flush(unused);
  }
  // Those that the block changes are about to be forgotten.
  if (head != 0)
    gpr.KeepConstantsForRound((inputs | written) & m_join_written);
  for (const Common::BitSet32 group : {inputs & written, inputs & ~written, written & ~inputs})
  {
    for (const u32 reg : group)
      gpr.KeepForRound(reg, written[reg]);
  }
}

// Where the block would jump to for each instruction at the address, in the order of the block.
auto Jit64::InstructionsAt(u32 address) const -> std::span<const std::pair<u32, int>>
{
  const auto [first, last] =
      std::ranges::equal_range(m_join_addresses, address, {}, &std::pair<u32, int>::first);
  return {first, last};
}

// Whether the path between the two instructions holds no barrier.
bool Jit64::CanJoin(int from, int to) const
{
  const auto [first, last] = std::minmax(from, to);
  return m_join_barriers[last + 1] == m_join_barriers[first];
}

// Before the instruction, or at a branch as it leaves.
Jit64::Snapshot Jit64::TakeSnapshot(const AnalyzedOp& op) const
{
  return {gpr.GetState(),
          fpr.GetState(),
          m_constant_propagation,
          js.cycleCount,
          js.fpuCheckEmitted,
          js.carryState == CarryLocation::InState,
          m_ctr_in_host,
          m_downcount_in_host,
          op.fprs_single,
          op.fprs_duplicated,
          op.fprs_store_safe_before,
          ValidComparisonsUpTo(int(&op - m_code_buffer.data()))};
}

// The caches, CTR and the downcount as they were where the snapshot was taken.
void Jit64::SetCachesTo(const Snapshot& snapshot)
{
  gpr.SetState(snapshot.gprs);
  fpr.SetState(snapshot.fprs);
  m_ctr_in_host = snapshot.ctr_in_host;
  m_downcount_in_host = snapshot.downcount_in_host;
}

// Called before each instruction is compiled, once the caches are as it finds them.
void Jit64::ReachInstruction(int index)
{
  ResolveJoinsBefore(index);
  if (m_is_join_target.empty() || !m_is_join_target[index])
    return;

  // A branch from elsewhere seldom knows the same constants, unless nothing in the block changes
  // them. At the start, the block knows only what it checked on entry.
  if (index != 0 || !m_loop)
    KeepRoundGPRs(index);
  if (index != 0)
    gpr.ForgetConstants(m_join_written);
  GiveUpWhatBranchesInLack(index);
  // Loaded on the way in, CTR and the downcount stay in the host for every round.
  if (m_is_counted_head[index])
    HoldCounter();
  if (m_is_round_head[index])
    HoldDowncount();
  ChargeSkippedCycles(index);
  Snapshot snapshot = TakeSnapshot(m_code_buffer[index]);
  snapshot.comparisons = ComparisonsKeptAt(index);
  const JoinPoint& point = m_join_points.emplace_back(index, GetCodePtr(), std::move(snapshot));
  std::erase_if(m_pending_joins, [&](const PendingJoin& join) {
    if (join.target != index)
      return false;
    ResolveJoin(join, &point);
    return true;
  });
}

// A branch forward that finds the registers elsewhere than the path running in from before has them
// would go through a side path that moves them, corrects the downcount and jumps back. Where that
// path can bring what it holds to where the branch holds it by moves alone, it makes them here, and
// the branch jumps straight to the instruction: the latest branch first, being the nearest. What
// this path has dropped is dead here, and the branch drops it too. No branch that could join before
// is left to leave the block. The head of a loop keeps the registers that its rounds want. Answers
// the cycles that the branch had charged, if it was taken.
std::optional<int> Jit64::TakeRegistersOfBranchAhead(int index)
{
  std::vector<const PendingJoin*> joins;
  for (const PendingJoin& join : m_pending_joins)
  {
    if (join.target == index)
      joins.push_back(&join);
  }
  std::optional<Snapshot> here;
  for (const PendingJoin* taken : joins | std::views::reverse)
  {
    if ((taken->unstored && !IsFieldOverwrittenFrom(index, taken->unstored->field)) ||
        taken->snapshot.ctr_in_host != m_ctr_in_host ||
        taken->snapshot.downcount_in_host != m_downcount_in_host)
    {
      continue;
    }
    JitRegCache::State gprs = gpr.WithoutDropped(taken->snapshot.gprs);
    if (!gpr.CanTakeOver(gprs))
      continue;
    JitRegCache::State fprs = fpr.WithoutDropped(taken->snapshot.fprs);
    if (!fpr.CanTakeOver(fprs))
      continue;
    if (!here)
    {
      if (IsGoneBackTo(index))
        return std::nullopt;
      here = TakeSnapshot(m_code_buffer[index]);
      here->comparisons = ComparisonsKeptAt(index);
    }
    Snapshot there = *here;
    there.gprs = std::move(gprs);
    there.fprs = std::move(fprs);
    const bool keeps_every_join = std::ranges::all_of(joins, [&](const PendingJoin* join) {
      return CanMatchFrom(*join, there) || (join != taken && !CanMatchFrom(*join, *here));
    });
    if (!keeps_every_join)
      continue;
    gpr.Match(there.gprs);
    fpr.Match(there.fprs);
    return taken->snapshot.cycles;
  }
  return std::nullopt;
}

// With the caches as the branch left them.
bool Jit64::CanMatchFrom(const PendingJoin& join, const Snapshot& to)
{
  const Fork fork = ForkCaches();
  const ConstantPropagation constants =
      std::exchange(m_constant_propagation, join.snapshot.constants);
  SetCachesTo(join.snapshot);
  const bool can_match = CanMatch(join.snapshot, to, true);
  m_constant_propagation = constants;
  return can_match;
}

// Whether a branch further on may go back to the instruction.
bool Jit64::IsGoneBackTo(int index) const
{
  const int count = int(code_block.instruction_count);
  for (int from = index; from < count; ++from)
  {
    if (IsJoinable(m_code_buffer[from]) &&
        std::ranges::any_of(InstructionsAt(m_code_buffer[from].branch_target),
                            [index](const auto& target) { return target.second == index; }))
    {
      return true;
    }
  }
  return false;
}

// Code that nothing runs on into starts out as the first branch that joins it left things: its
// registers, constants, fields, CTR and downcount, and the cycles counted so far. The other
// branches then join it as they would any instruction. Answers false where no branch does.
bool Jit64::EnterFromJoin(int index)
{
  ResolveJoinsBefore(index);
  const auto found = std::ranges::find(m_pending_joins, index, &PendingJoin::target);
  if (found == m_pending_joins.end())
    return false;
  const PendingJoin join = std::move(*found);
  m_pending_joins.erase(found);

  SetCachesTo(join.snapshot);
  m_constant_propagation = join.snapshot.constants;
  js.cycleCount = join.snapshot.cycles;
  js.fpuCheckEmitted = join.snapshot.fpu_checked;
  // A branch joins only with the carry in the guest state and no gather pipe check due.
  js.carryState = CarryLocation::InState;
  UnlockFlags();
  js.gatherBytesSinceCheck = 0;
  js.gatherCheckPending = false;
  m_stored_comparisons = join.snapshot.comparisons;
  m_fields_left_to_loops = {};
  m_added_product.reset();
  m_flushed.reset();

  SetJumpTarget(join.jump);
  if (join.unstored && !IsFieldOverwrittenFrom(index, join.unstored->field))
    StoreComparison(*join.unstored);
  return true;
}

// A value that the code running in holds in the host, that a branch forward to here does not, and
// that nothing reads soon, goes to memory on the way in: the branch then finds everything where it
// is, rather than loading it on a side path.
void Jit64::GiveUpWhatBranchesInLack(int index)
{
  constexpr int SOON = 6;
  if (AreFlagsLocked() || m_round_inputs[index] != Common::BitSet32{} ||
      m_round_written[index] != Common::BitSet32{})
  {
    return;
  }
  Common::BitSet32 read_soon;
  const int count = int(code_block.instruction_count);
  for (int i = index; i < std::min(count, index + SOON); ++i)
    read_soon |= m_code_buffer[i].gprs_read;
  Common::BitSet32 lacking;
  for (const PendingJoin& join : m_pending_joins)
  {
    if (join.target != index)
      continue;
    for (u32 reg = 0; reg < 32; ++reg)
    {
      if (gpr.IsBound(reg) && !join.snapshot.gprs.regs[reg].IsInHostRegister() &&
          !gpr.IsKnownConstant(reg) && !read_soon[reg])
      {
        lacking.Set(reg);
      }
    }
  }
  gpr.Flush(lacking);
}

// A branch forward gives back the cycles of the instructions that it skips. Where the path that
// runs in from before has them charged here instead, a branch that needs no moves on the way jumps
// straight to the instruction, rather than to a side path that only corrects the downcount. Where
// every branch needs moves, the path from before may take the registers of one.
void Jit64::ChargeSkippedCycles(int index)
{
  if (AreFlagsLocked())
    return;
  std::optional<int> charged_from;
  bool joined = false, without_moves = false;
  for (const PendingJoin& join : m_pending_joins)
  {
    const int cycles = join.snapshot.cycles;
    if (join.target != index)
      continue;
    joined = true;
    if ((!charged_from || cycles > *charged_from) && JoinsWithoutMoves(join, index))
    {
      without_moves = true;
      if (cycles < js.cycleCount)
        charged_from = cycles;
    }
  }
  if (joined && !without_moves)
    charged_from = TakeRegistersOfBranchAhead(index);
  if (!charged_from || *charged_from >= js.cycleCount)
    return;
  SUB(32, Downcount(), Imm32(js.cycleCount - *charged_from));
  js.cycleCount = *charged_from;
}

// Whether the branch finds every register, CTR, the downcount and the fields where the code here
// has them. The moves are written to the far region to see whether there are any, then taken back.
bool Jit64::JoinsWithoutMoves(const PendingJoin& join, int index)
{
  if (join.unstored && !IsFieldOverwrittenFrom(index, join.unstored->field))
    return false;
  Snapshot here = TakeSnapshot(m_code_buffer[index]);
  here.comparisons = ComparisonsKeptAt(index);

  const Fork fork = ForkCaches();
  const ConstantPropagation constants =
      std::exchange(m_constant_propagation, join.snapshot.constants);
  SetCachesTo(join.snapshot);
  bool without_moves = CanMatch(join.snapshot, here, true);
  if (without_moves)
  {
    EnterFarCode();
    u8* const start = GetWritableCodePtr();
    gpr.Match(here.gprs);
    fpr.Match(here.fprs);
    MatchCounts(here.ctr_in_host, here.downcount_in_host);
    without_moves = GetWritableCodePtr() == start;
    SetCodePtr(start, GetCodeEnd(), HasWriteFailed());
    LeaveFarCode();
  }
  m_constant_propagation = constants;
  return without_moves;
}

// An instruction that was compiled along with the one before it has no code of its own to jump to.
void Jit64::ResolveJoinsBefore(int index)
{
  std::erase_if(m_pending_joins, [&](const PendingJoin& join) {
    if (join.target >= index)
      return false;
    ResolveJoin(join, nullptr);
    return true;
  });
}

// Where the branch would jump to within the block, if anywhere. Behind it, only compiled code will
// do.
auto Jit64::FindJoinTarget(const AnalyzedOp& branch) const -> std::optional<JoinTarget>
{
  if (m_is_join_target.empty() || !IsJoinable(branch) || js.carryState != CarryLocation::InState ||
      js.gatherBytesSinceCheck != 0 || js.gatherCheckPending)
  {
    return std::nullopt;
  }

  const int from = int(&branch - m_code_buffer.data());
  const auto targets = InstructionsAt(branch.branch_target);
  const auto split =
      std::ranges::find_if(targets, [from](const auto& target) { return target.second > from; });
  for (const auto& target : std::ranges::subrange(targets.begin(), split) | std::views::reverse)
  {
    if (CanJoin(from, target.second))
      return JoinTarget{target.second, false};
  }

  const auto ahead = std::ranges::find_if(split, targets.end(), [&](const auto& target) {
    return m_is_join_target[target.second] && CanJoin(from, target.second);
  });
  if (ahead == targets.end())
    return std::nullopt;
  return JoinTarget{ahead->second, true};
}

// The instruction that a conditional branch back to somewhere after the block's start goes round
// to, where the branch can only join it.
std::optional<int> Jit64::FindHeadGoneBackTo(int from) const
{
  const AnalyzedOp& branch = m_code_buffer[from];
  if (m_is_join_target.empty() || !IsJoinable(branch) || branch.Id() != OpId::bcx ||
      (!branch.inst.TestsCondition() && !branch.inst.DecrementsCTR()) ||
      branch.branch_target == js.blockAddress)
  {
    return std::nullopt;
  }
  const auto targets = InstructionsAt(branch.branch_target);
  if (std::ranges::any_of(targets, [from](const auto& target) { return target.second >= from; }))
    return std::nullopt;
  for (const auto& target : targets | std::views::reverse)
  {
    if (CanJoin(from, target.second))
    {
      return m_is_join_target[target.second] ? std::optional(target.second) : std::nullopt;
    }
  }
  return std::nullopt;
}

// The caches are forked.
bool Jit64::TryJoin(const AnalyzedOp& branch, const std::optional<Comparison>& unstored)
{
  const std::optional<JoinTarget> target = FindJoinTarget(branch);
  if (!target)
    return false;
  if (target->ahead)
  {
    m_pending_joins.emplace_back(target->index, branch.branch_target, J(Jump::Near),
                                 TakeSnapshot(branch), unstored);
    return true;
  }

  const auto point = std::ranges::lower_bound(m_join_points, target->index, {}, &JoinPoint::index);
  return point != m_join_points.end() && point->index == target->index &&
         TryJoinBack(branch, *point, unstored);
}

// For a branch on one condition of the host's flags, which then leads straight to its destination.
std::optional<Jit64::JoinTarget> Jit64::FindJoinAhead(const AnalyzedOp& branch) const
{
  std::optional<JoinTarget> target = FindJoinTarget(branch);
  if (target && !target->ahead)
    target.reset();
  return target;
}

void Jit64::JoinAhead(const AnalyzedOp& branch, const JoinTarget& target, JumpFixup taken,
                      const std::optional<Comparison>& unstored)
{
  m_pending_joins.emplace_back(target.index, branch.branch_target, taken, TakeSnapshot(branch),
                               unstored);
}

bool Jit64::TryJoinAheadIf(const AnalyzedOp& branch, X64Condition taken,
                           const std::optional<Comparison>& unstored)
{
  const std::optional<JoinTarget> target = FindJoinAhead(branch);
  if (target)
    JoinAhead(branch, *target, J_CC(taken, Jump::Near), unstored);
  return target.has_value();
}

bool Jit64::TryJoinBack(const AnalyzedOp& branch, const JoinPoint& point,
                        const std::optional<Comparison>& unstored)
{
  if (!CanMatch(TakeSnapshot(branch), point.snapshot, false))
    return false;

  const bool store_if_leaving = unstored && IsFieldOverwrittenFrom(point.index, unstored->field);
  if (unstored && !store_if_leaving)
    StoreComparison(*unstored);
  // With nothing to move, the branch goes round on the downcount's sign, and only the end of the
  // time slice takes a second jump.
  const Common::BitSet32 overwritten = GPRsOverwrittenFrom(point.index);
  const bool without_moves = MatchesWithoutMoves(point.snapshot, overwritten);
  const int cycles_before = point.snapshot.cycles;
  SUB(32, Downcount(), Imm32(js.cycleCount - cycles_before));
  if (without_moves)
    J_CC(CC_G, point.code);
  const JumpFixup slice_over = without_moves ? J(Jump::Near) : J_CC(CC_LE, Jump::Near);

  EnterFarCode();
  SetJumpTarget(slice_over);
  if (store_if_leaving)
    StoreComparison(*unstored);
  if (cycles_before != 0)
    SUB(32, Downcount(), Imm32(cycles_before));
  {
    const Fork fork = ForkCaches();
    StoreFieldsLeftTo(branch);
    FlushCaches();
  }
  MOV(32, Guest::PC, Imm32(branch.branch_target));
  JMP(m_asm_routines.do_timing, Jump::Near);
  LeaveFarCode();

  gpr.Match(point.snapshot.gprs, overwritten);
  fpr.Match(point.snapshot.fprs);
  MatchCounts(point.snapshot.ctr_in_host, point.snapshot.downcount_in_host);
  if (!without_moves)
    JMP(point.code, Jump::Near);
  return true;
}

// Whether the caches, CTR and the downcount are already where the snapshot has them. The moves are
// written to the far region to see whether there are any, then taken back.
bool Jit64::MatchesWithoutMoves(const Snapshot& to, Common::BitSet32 overwritten)
{
  const Fork fork = ForkCaches();
  EnterFarCode();
  u8* const start = GetWritableCodePtr();
  gpr.Match(to.gprs, overwritten);
  fpr.Match(to.fprs);
  MatchCounts(to.ctr_in_host, to.downcount_in_host);
  const bool without_moves = GetWritableCodePtr() == start;
  SetCodePtr(start, GetCodeEnd(), HasWriteFailed());
  LeaveFarCode();
  return without_moves;
}

// The registers that the instructions from `index` on write before anything reads them, the block
// may be left or a branch may go elsewhere: a value that a branch back would store for them is
// never seen. As for the fields, the search goes on past plain loads and stores.
Common::BitSet32 Jit64::GPRsOverwrittenFrom(int index) const
{
  if (m_settings.register_cache_off || IsDebuggingEnabled())
    return {};
  // The check that follows the instruction before comes first.
  if (index > 0 && size_t(index) <= m_may_check_gather_pipe_after.size() &&
      m_may_check_gather_pipe_after[index - 1])
  {
    return {};
  }
  const int count = int(code_block.instruction_count);
  Common::BitSet32 read, overwritten;
  for (const AnalyzedOp& op :
       std::span(m_code_buffer).subspan(0, count).subspan(std::min(index, count)))
  {
    const bool is_branch = op.Id() == OpId::bx || op.Id() == OpId::bcx || op.Id() == OpId::bclrx ||
                           op.Id() == OpId::bcctrx;
    if (is_branch || MayLeaveBlockAt(op))
      break;
    read |= op.gprs_read;
    overwritten |= op.gprs_written & ~read;
  }
  return overwritten;
}

// With the caches as `from` has them. A jump forward must not skip the block's first look at
// MSR.FP. The code at the destination may take for granted what the analyser knew of the
// floating-point registers there, such as which are rounded to single precision.
bool Jit64::CanMatch(const Snapshot& from, const Snapshot& to, bool forward) const
{
  const auto implies = [](Common::BitSet32 known, Common::BitSet32 wanted) {
    return (wanted & ~known).Empty();
  };
  const bool knows_comparisons = std::ranges::equal(
      from.comparisons, to.comparisons,
      [](const auto& known, const auto& wanted) { return !wanted || known == wanted; });
  return to.carry_in_state && knows_comparisons && m_constant_propagation.Includes(to.constants) &&
         (!forward || from.fpu_checked == to.fpu_checked) &&
         implies(from.fprs_single, to.fprs_single) &&
         implies(from.fprs_duplicated, to.fprs_duplicated) &&
         implies(from.fprs_store_safe, to.fprs_store_safe) && gpr.CanMatch(to.gprs) &&
         fpr.CanMatch(to.fprs);
}

// Without the point, the branch leaves the block as it would have.
void Jit64::ResolveJoin(const PendingJoin& join, const JoinPoint* point)
{
  const Fork fork = ForkCaches();
  const ConstantPropagation constants =
      std::exchange(m_constant_propagation, join.snapshot.constants);
  const int cycles = std::exchange(js.cycleCount, join.snapshot.cycles);
  const bool fpu_checked = std::exchange(js.fpuCheckEmitted, join.snapshot.fpu_checked);
  SetCachesTo(join.snapshot);
  // The carry may be in the host's flags here, but the branch had it in the guest state.
  const bool flags_locked = AreFlagsLocked();
  UnlockFlags();

  const bool straight_on = point && point->code == GetCodePtr();
  EnterFarCode();
  u8* const side_path = GetWritableCodePtr();
  SetJumpTarget(join.jump);
  if (point && CanMatch(join.snapshot, point->snapshot, true))
  {
    if (join.unstored && !IsFieldOverwrittenFrom(point->index, join.unstored->field))
      StoreComparison(*join.unstored);
    if (const int skipped = point->snapshot.cycles - join.snapshot.cycles; skipped != 0)
      ADD(32, Downcount(), Imm32(skipped));
    gpr.Match(point->snapshot.gprs);
    fpr.Match(point->snapshot.fprs);
    MatchCounts(point->snapshot.ctr_in_host, point->snapshot.downcount_in_host);
    if (straight_on && GetWritableCodePtr() == side_path)
    {
      LeaveFarCode();
      SetJumpTarget(join.jump);
      EnterFarCode();
    }
    else
    {
      JMP(point->code, Jump::Near);
    }
  }
  else
  {
    if (join.unstored)
      StoreComparison(*join.unstored);
    FlushCaches();
    WriteExit(join.destination);
  }
  LeaveFarCode();

  if (flags_locked)
    LockFlags();
  js.fpuCheckEmitted = fpu_checked;
  js.cycleCount = cycles;
  m_constant_propagation = constants;
}
