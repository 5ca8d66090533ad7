// A block that branches back to its own start does so without leaving: the registers of the loop
// are loaded once, before its head, and written back only on the way out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ranges>
#include <utility>
#include <vector>

#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;
using Common::BitSet32;

namespace
{
// A branch back from further on is more likely that of an outer loop, and seldom reached.
constexpr size_t LONGEST_LOOP = 96;
constexpr uintptr_t LOOP_HEAD_ALIGNMENT = 16;
// Of the integer cache's host registers, those that a loop's rounds may have, less one for scratch.
constexpr u32 ROUND_REGISTER_ROOM = 10;

bool Repeats(const BlockAnalysis::AnalyzedOp& op, u32 start)
{
  return op.branch_target == start && !op.inst.LK() && !op.is_idle_loop_branch &&
         (op.Id() == OpId::bcx || op.Id() == OpId::bx);
}

bool IsBranch(const BlockAnalysis::AnalyzedOp& op)
{
  return op.Id() == OpId::bx || op.Id() == OpId::bcx || op.Id() == OpId::bclrx ||
         op.Id() == OpId::bcctrx;
}

// A loop within the block's own, which goes round to somewhere after the block's start.
bool GoesRoundWithin(const BlockAnalysis::AnalyzedOp& op, u32 start)
{
  return (op.Id() == OpId::bcx || op.Id() == OpId::bx) && !op.inst.LK() &&
         op.branch_target < op.address && op.branch_target > start;
}

// Without frD, where only its ps1 lives on.
BitSet32 FloatOperands(const BlockAnalysis::AnalyzedOp& op)
{
  BitSet32 operands;
  for (const auto& [flag, reg] : {std::pair{FL_READS_FA, op.inst.FA()},
                                  {FL_READS_FB, op.inst.FB()},
                                  {FL_READS_FC, op.inst.FC()},
                                  {FL_READS_FS, op.inst.FS()}})
  {
    if (op.info->Has(flag))
      operands.Set(reg);
  }
  return operands;
}
}  // namespace

// The instructions up to the last branch back to the start; empty if there is none. A loop whose
// test has two parts, such as a 64-bit count, goes round from each of them.
std::span<const Jit64::AnalyzedOp> Jit64::FindLoop() const
{
  const auto ops =
      std::span(m_code_buffer).first(std::min<size_t>(code_block.instruction_count, LONGEST_LOOP));
  const auto branch = std::ranges::find_if(
      ops | std::views::reverse, [this](const auto& op) { return Repeats(op, js.blockAddress); });
  return ops.first(size_t(ops.rend() - branch));
}

// Whether the block's loop holds another.
bool Jit64::BlockLoopNests(std::span<const AnalyzedOp> loop) const
{
  return std::ranges::any_of(
      loop, [this](const AnalyzedOp& op) { return GoesRoundWithin(op, js.blockAddress); });
}

// Whether the instructions from `to` run on to the branch back at `from`: a branch back to code
// that always leaves before it comes round again joins that code, but closes no loop.
bool Jit64::ClosesRound(int to, int from) const
{
  for (int i = to; i < from; ++i)
  {
    const AnalyzedOp& op = m_code_buffer[i];
    if (!IsBranch(op) || op.inst.LK() ||
        (op.Id() != OpId::bx && (op.inst.TestsCondition() || op.inst.DecrementsCTR())))
    {
      continue;
    }
    // An unconditional branch that the block follows goes on with the next instruction.
    if (op.Id() != OpId::bx || m_code_buffer[i + 1].address != op.branch_target)
      return false;
  }
  return true;
}

void Jit64::BeginLoop()
{
  m_loop.reset();
  const std::span<const AnalyzedOp> loop = FindLoop();
  if (loop.empty() || AreExitsWatched())
    return;

  KeepLoopGPRs(loop);
  KeepLoopFPRs(loop);
  if (gpr.IsCounterReserved() && HoldsCounterForRounds(loop))
    HoldCounter();
  if (gpr.IsDowncountReserved())
    HoldDowncount();
  // The first byte of a block is overwritten when it is destroyed, which may happen while it runs.
  if (GetCodePtr() == js.block->normal_entry)
    NOP();
  // Entered once, the padding puts every round's first instructions in one fetch block.
  NOP(-reinterpret_cast<uintptr_t>(GetCodePtr()) & (LOOP_HEAD_ALIGNMENT - 1));
  m_loop = Loop{GetCodePtr(), int(loop.size()) - 1, m_constant_propagation, m_ctr_in_host,
                m_downcount_in_host};
}

// A loop that counts with CTR keeps it in the host for all its rounds. So does a loop whose block
// goes round a counted loop as well, where nothing in the rounds takes CTR from the guest state:
// each of its rounds that runs the counted loop would otherwise store CTR on its way round.
bool Jit64::HoldsCounterForRounds(std::span<const AnalyzedOp> loop) const
{
  if (std::ranges::any_of(loop, [this](const AnalyzedOp& op) {
        return CountsDown(op) && Repeats(op, js.blockAddress);
      }))
  {
    return true;
  }
  // A branch back goes to an instruction before it in the block. What runs only on the way out,
  // past the last of them, may take CTR from the guest state.
  const auto ops = std::span(m_code_buffer).first(code_block.instruction_count);
  const auto goes_back = [ops](const AnalyzedOp& op) {
    return (op.Id() == OpId::bcx || op.Id() == OpId::bx) && !op.inst.LK() &&
           std::ranges::any_of(ops.first(size_t(&op - ops.data())), [&op](const AnalyzedOp& head) {
             return head.address == op.branch_target;
           });
  };
  const auto last = std::ranges::find_if(ops | std::views::reverse, goes_back);
  const auto rounds = ops.first(size_t(ops.rend() - last));
  return std::ranges::any_of(
             rounds, [&](const AnalyzedOp& op) { return CountsDown(op) && goes_back(op); }) &&
         std::ranges::all_of(rounds, KeepsCounter);
}

void Jit64::KeepLoopGPRs(std::span<const AnalyzedOp> loop)
{
  BitSet32 inputs, written;
  for (const AnalyzedOp& op : loop)
  {
    inputs |= op.gprs_read & ~written;
    written |= op.gprs_written;
  }

  if (!BlockLoopNests(loop))
  {
    // A register that the loop writes before it reads it would otherwise be written back on every
    // way round, since an exit further on may still see it.
    for (const BitSet32 group : {inputs & written, inputs & ~written, written & ~inputs})
    {
      for (const u32 reg : group)
        gpr.KeepForLoop(reg, written[reg]);
    }
    return;
  }

  // The rounds of a loop that holds others have more registers than fit. What they use most stays
  // in the host, and most of all what the loops inside use; what only the ways out use does not,
  // nor what a round writes before it reads it.
  std::array<int, 32> weight{};
  const int count = int(loop.size());
  std::vector<int> inner(count + 1);
  for (int from = 0; from < count; ++from)
  {
    if (!GoesRoundWithin(loop[from], js.blockAddress))
      continue;
    for (int to = 0; to < from; ++to)
    {
      if (loop[to].address == loop[from].branch_target && ClosesRound(to, from))
      {
        ++inner[to];
        --inner[from + 1];
      }
    }
  }
  std::vector<bool> leaves_only(count);
  for (int i = count - 1, leaving = false; i >= 0; --i)
  {
    const AnalyzedOp& op = loop[i];
    if (IsBranch(op))
      leaving = op.Id() != OpId::bx && !op.inst.TestsCondition() && !op.inst.DecrementsCTR();
    leaves_only[i] = leaving && !IsBranch(op);
  }
  for (int i = 0, depth = 0; i < count; ++i)
  {
    depth += inner[i];
    if (leaves_only[i])
      continue;
    for (const u32 reg : loop[i].gprs_read | loop[i].gprs_written)
      weight[reg] += depth > 0 ? 8 : 1;
  }

  std::vector<u32> order;
  for (const BitSet32 group : {inputs & written, inputs & ~written})
  {
    for (const u32 reg : group)
      order.push_back(reg);
  }
  std::ranges::stable_sort(order, std::greater{}, [&](u32 reg) { return weight[reg]; });
  for (const u32 reg : order)
  {
    if (weight[reg] != 0)
      gpr.KeepForLoop(reg, written[reg]);
  }
}

void Jit64::KeepLoopFPRs(std::span<const AnalyzedOp> loop)
{
  // A register goes round whole if that is how it was last used.
  BitSet32 inputs, written, whole;
  for (const AnalyzedOp& op : loop)
  {
    inputs |= FloatOperands(op) & ~written;
    written |= op.FPRsWritten();
    if (op.info->type == OpType::PS || op.info->type == OpType::StorePS)
      whole |= FloatOperands(op);
    whole = op.info->Has(FL_READS_FD) ? whole & ~op.FPRsWritten() : whole | op.FPRsWritten();
  }

  for (const BitSet32 group : {inputs & written, inputs & ~written})
  {
    for (const u32 reg : group)
      fpr.KeepForLoop(reg, written[reg], whole[reg] ? Whole : Low);
  }
}

bool Jit64::RepeatsLoop(const AnalyzedOp& branch) const
{
  return m_loop && Repeats(branch, js.blockAddress);
}

// The caches are forked.
bool Jit64::TryRepeatLoop(const AnalyzedOp& branch, const std::optional<Comparison>& unstored)
{
  if (!m_loop || !Repeats(branch, js.blockAddress) ||
      !m_constant_propagation.Includes(m_loop->constants))
  {
    return false;
  }

  // The registers still hold what was compared once they are where the head wants them.
  const bool store_if_leaving = unstored && unstored->a_gpr &&
                                (unstored->b_gpr || unstored->b.IsImm()) &&
                                IsFieldOverwrittenFrom(0, unstored->field);
  if (unstored && !store_if_leaving)
    StoreComparison(*unstored);
  SendGatheredBursts(CallerSavedRegistersInUse());
  gpr.MatchLoopHead();
  fpr.MatchLoopHead();
  MatchCounts(m_loop->ctr_in_host, m_loop->downcount_in_host);
  ChargeCycles();
  J_CC(CC_G, m_loop->head);
  const JumpFixup slice_over = J(Jump::Near);

  EnterFarCode();
  SetJumpTarget(slice_over);
  if (store_if_leaving)
    StoreComparisonAgain(*unstored);
  FlushCaches();
  MOV(32, Guest::PC, Imm32(js.blockAddress));
  JMP(m_asm_routines.do_timing);
  LeaveFarCode();
  return true;
}

void Jit64::EndLoop()
{
  const AnalyzedOp& last = m_code_buffer[m_loop->last];
  gpr.EndLoop(last.gprs_in_use);
  fpr.EndLoop(last.fprs_in_use);
  m_loop.reset();
}

// A branch that counts CTR down and goes round a loop: from then on, the loop's CTR lives in the
// host.
bool Jit64::CountsDown(const AnalyzedOp& branch)
{
  return branch.Id() == OpId::bcx && branch.inst.DecrementsCTR() && !branch.inst.LK();
}

// Whether a branch may go back within the block, and count CTR down as it does.
// CTR and the downcount take host registers only where every loop of the block leaves room for
// them beside the integer registers of its rounds, which would otherwise go to memory every round.
// In a block that begins with a loop, which runs round many times for each time it is entered, a
// register that a round only reads is another matter: read from memory as an operand, it puts
// nothing on the chain from one round to the next, as the downcount in memory does.
void Jit64::ReserveCounts()
{
  bool counted = false, any = false;
  u32 most_registers = 0, most_needed = 0;
  const std::span<const AnalyzedOp> loop = FindLoop();
  const bool begins_loop = !loop.empty();
  const bool nests = BlockLoopNests(loop);
  const auto ops = std::span(m_code_buffer).first(code_block.instruction_count);
  for (size_t from = 0; from < ops.size() && !AreExitsWatched(); ++from)
  {
    const AnalyzedOp& branch = ops[from];
    if ((branch.Id() != OpId::bcx && branch.Id() != OpId::bx) || branch.inst.LK() ||
        branch.branch_target > branch.address)
    {
      continue;
    }
    const auto head =
        std::ranges::find(ops.first(from + 1), branch.branch_target, &AnalyzedOp::address);
    if (head == ops.begin() + from + 1)
      continue;
    // Where the block's own loop holds others, only the innermost loops count: the block's rounds
    // have more registers than fit in any case, and a branch back that closes no loop has none.
    const size_t to = size_t(head - ops.begin());
    if (nests && (branch.branch_target == js.blockAddress || !ClosesRound(int(to), int(from)) ||
                  std::ranges::any_of(ops.subspan(to, from - to), [&](const AnalyzedOp& inner) {
                    return GoesRoundWithin(inner, head->address);
                  })))
    {
      continue;
    }
    Common::BitSet32 used, written;
    for (auto op = head; op != ops.begin() + from + 1; ++op)
    {
      used |= op->gprs_read | op->gprs_written;
      written |= op->gprs_written;
    }
    most_registers = std::max(most_registers, u32(used.Count()));
    // Beside its registers, a round needs a scratch register, unless it can read one of them from
    // memory instead.
    const bool reads_one_from_memory = begins_loop && used != written;
    most_needed =
        std::max(most_needed, reads_one_from_memory ? u32(written.Count()) : u32(used.Count()) + 1);
    counted |= CountsDown(branch);
    any = true;
  }

  // A counted loop's CTR in memory puts a load of the last round's store on each round's chain, so
  // CTR may also take the place that the room keeps for a scratch register.
  const bool counter = counted && most_registers <= ROUND_REGISTER_ROOM;
  gpr.ReserveCounts(counter, any && most_needed + counter <= ROUND_REGISTER_ROOM);
}

// Whether the instruction's code leaves CTR where it finds it. Every other instruction, and any
// that the interpreter runs, finds it in the guest state.
bool Jit64::KeepsCounter(const AnalyzedOp& op)
{
  switch (op.info->type)
  {
  case OpType::Integer:
  case OpType::CR:
  case OpType::Load:
  case OpType::Store:
  case OpType::LoadFP:
  case OpType::StoreFP:
  case OpType::DoubleFP:
  case OpType::SingleFP:
  case OpType::LoadPS:
  case OpType::StorePS:
  case OpType::PS:
  case OpType::SystemFP:
    return true;
  case OpType::Branch:
    return op.Id() == OpId::bx || op.Id() == OpId::bcx || op.Id() == OpId::bclrx;
  case OpType::SPR:
    return (op.Id() == OpId::mtspr || op.Id() == OpId::mfspr) && op.inst.SPR() == SPR_CTR;
  default:
    return false;
  }
}

// The same for the downcount. A call of the host from the block takes the downcount along, but the
// routines of paired loads and stores are shared by every block, and call the host themselves.
bool Jit64::KeepsDowncount(const AnalyzedOp& op)
{
  return KeepsCounter(op) && op.info->type != OpType::LoadPS && op.info->type != OpType::StorePS;
}

void Jit64::HoldCounter()
{
  if (!std::exchange(m_ctr_in_host, true))
    MOV(32, RCOUNTER, Guest::CTR);
}

void Jit64::HoldDowncount()
{
  if (!std::exchange(m_downcount_in_host, true))
    MOV(32, RDOWNCOUNT, Guest::DOWNCOUNT);
}

void Jit64::WriteBackCounter()
{
  if (std::exchange(m_ctr_in_host, false))
    MOV(32, Guest::CTR, RCOUNTER);
}

void Jit64::WriteBackDowncount()
{
  if (std::exchange(m_downcount_in_host, false))
    MOV(32, Guest::DOWNCOUNT, RDOWNCOUNT);
}

void Jit64::WriteBackCounts()
{
  WriteBackCounter();
  WriteBackDowncount();
}

// Moves leave the host's flags alone.
void Jit64::MatchCounts(bool ctr_in_host, bool downcount_in_host)
{
  ctr_in_host ? HoldCounter() : WriteBackCounter();
  downcount_in_host ? HoldDowncount() : WriteBackDowncount();
}

X64Operand Jit64::Counter() const
{
  return m_ctr_in_host ? X64Operand(RCOUNTER) : Guest::CTR;
}

X64Operand Jit64::Downcount() const
{
  return m_downcount_in_host ? X64Operand(RDOWNCOUNT) : Guest::DOWNCOUNT;
}
