#include "ChunkFlow.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <ranges>

namespace ChunkGen
{
namespace
{
using Common::BitSet8;
using Kind = Operation::Kind;

// A shorter loop seldom repays the call.
constexpr size_t SHORTEST_KERNEL = 12;
// A computed jump with more places than this takes the chunk's own jump table.
constexpr size_t LONGEST_TARGET_LIST = 256;

// Whether the dispatcher or a return may be what brings control to the next instruction.
bool IsResumedAfter(const Slot& slot)
{
  const Kind kind = slot.operation.kind;
  return slot.IsCall() || kind == Kind::Untranslated ||
         (kind == Kind::MayLeave && slot.op.info->Has(FL_ENDS_BLOCK));
}
}  // namespace

bool Slot::TestsCondition() const
{
  return op.Id() != OpId::bx && op.inst.TestsCondition();
}

bool Slot::DecrementsCTR() const
{
  return op.Id() != OpId::bcctrx && op.branch_decrements_ctr;
}

ChunkFlow::ChunkFlow(const Program& program, StaticRecompRange range) : m_range(range)
{
  for (u32 address = range.start; address < range.end; address += sizeof(u32))
  {
    const auto op = BlockAnalysis::DescribeInstruction(program.WordAt(address), address);
    m_slots.push_back({op, FindOperation(op)});
  }

  FindTargets();
  FindEntries(program);
  FindKernels();
  FindLiveFields();
  FindReturnAddresses(program);
  FindComputedTargets(program);
}

std::span<const Slot> ChunkFlow::GetSlots(StaticRecompRange range) const
{
  return GetSlots().subspan(IndexOf(range.start), range.Size() / sizeof(u32));
}

void ChunkFlow::FindTargets()
{
  for (const Slot& slot : m_slots)
  {
    if (!BranchesInside(slot))
      continue;
    Slot& target = SlotAt(slot.op.branch_target);
    target.is_target = true;
    if (target.op.address > slot.op.address)
      continue;

    // A spent budget ends the dispatch here, and the next one resumes.
    target.is_entry = true;
    if (!slot.IsCall())
      target.loop_end = slot.Next();
  }
}

void ChunkFlow::FindEntries(const Program& program)
{
  const Slot* previous = nullptr;
  for (Slot& slot : m_slots)
  {
    const u32 address = slot.op.address;
    slot.is_entry |=
        program.GetBranchTargets().contains(address) || (previous && previous->IsCall());

    // Of the rest, a word that is no instruction is data, and needs no code.
    if (slot.op.Id() != OpId::unknown_instruction)
    {
      const bool is_unreached =
          previous && previous->IsBranch() && !previous->IsConditional() && !slot.is_target;
      slot.is_entry |= !previous || IsResumedAfter(*previous) || is_unreached ||
                       program.GetPointedAddresses().contains(address);
    }
    previous = &slot;
  }
}

// Loops that overlap, as an optimising compiler's rotated and nested loops do, make one kernel.
void ChunkFlow::FindKernels()
{
  for (size_t index = 0; index < m_slots.size(); ++index)
  {
    Slot& head = m_slots[index];
    if (head.loop_end == 0)
      continue;

    StaticRecompRange loops{head.op.address, head.loop_end};
    for (size_t inner = index; inner < m_slots.size() && m_slots[inner].op.address < loops.end;
         ++inner)
    {
      loops.end = std::max(loops.end, m_slots[inner].loop_end);
    }
    if (!SuitsKernel(loops))
      continue;

    head.kernel_end = loops.end;
    for (Slot& slot : std::span(m_slots).subspan(index, IndexOf(loops.end) - index))
      slot.in_kernel = true;
    index = IndexOf(loops.end) - 1;
  }
}

// A kernel has one way out besides exceptions and the budget: a loop that many branches leave is a
// search, whose few rounds would not repay the call. It may be entered wherever the chunk comes in.
bool ChunkFlow::SuitsKernel(StaticRecompRange loops) const
{
  const std::span<const Slot> body = GetSlots(loops);
  const auto stays_inside = [loops](const Slot& slot) {
    const u32 target = slot.op.branch_target;
    return !IsResumedAfter(slot) &&
           (!slot.IsBranch() || loops.Contains(target) || target == loops.end);
  };
  const auto leaves = [loops](const Slot& slot) {
    return slot.IsBranch() && slot.op.branch_target == loops.end;
  };
  const auto moves_many_registers = [](const Slot& slot) {
    return slot.op.Id() == OpId::lmw || slot.op.Id() == OpId::stmw;
  };
  const bool falls_out = !body.back().IsBranch() || body.back().IsConditional();
  return body.size() >= SHORTEST_KERNEL && std::ranges::all_of(body, stays_inside) &&
         std::ranges::count_if(body, leaves) + falls_out == 1 &&
         std::ranges::none_of(body, moves_many_registers);
}

std::vector<u32> ChunkFlow::KernelEntries(const Slot& first) const
{
  const StaticRecompRange kernel{first.op.address, first.kernel_end};
  std::set<u32> entries;
  for (const Slot& slot : GetSlots(kernel) | std::views::filter(&Slot::is_entry))
    entries.insert(slot.op.address);
  for (const Slot& slot : m_slots)
  {
    if (!kernel.Contains(slot.op.address) && kernel.Contains(slot.op.branch_target))
      entries.insert(slot.op.branch_target);
  }
  return {entries.begin(), entries.end()};
}

// A branch back may end the dispatch and so needs every field. One pass is therefore enough.
void ChunkFlow::FindLiveFields()
{
  constexpr BitSet8 ALL = ~BitSet8{};
  BitSet8 live = ALL;
  for (Slot& slot : m_slots | std::views::reverse)
  {
    const Kind kind = slot.operation.kind;
    if (kind == Kind::Branch)
    {
      const bool is_forward = BranchesInside(slot) && slot.op.branch_target > slot.op.address;
      const BitSet8 if_taken = is_forward ? At(slot.op.branch_target).live_fields : ALL;
      live = slot.IsConditional() ? live | if_taken : if_taken;
      if (slot.TestsCondition())
        live |= slot.op.crs_read;
    }
    else if (kind == Kind::Untranslated || kind == Kind::MayLeave ||
             slot.op.info->Has(FL_USES_FPU) || slot.op.info->Has(FL_LOAD_STORE))
    {
      live = ALL;
    }
    else
    {
      live = (live & ~slot.op.crs_written) | slot.op.crs_read;
    }
    slot.live_fields = live;
  }
}

void ChunkFlow::FindReturnAddresses(const Program& program)
{
  std::map<u32, std::vector<u32>> return_addresses_by_function;
  for (const Slot& slot : m_slots)
  {
    if (slot.IsCall() && BranchesInside(slot) && m_range.Contains(slot.Next()))
      return_addresses_by_function[slot.op.branch_target].push_back(slot.Next());
  }

  for (const auto& [function, return_addresses] : return_addresses_by_function)
  {
    for (const u32 address : FindReturns(program, function))
      SlotAt(address).target_list.insert(return_addresses.begin(), return_addresses.end());
  }
}

// Follows the function's branches, tail calls included, and steps over its calls.
std::vector<u32> ChunkFlow::FindReturns(const Program& program, u32 function) const
{
  const u32 function_end = FunctionAround(program, function).end;
  const std::set<u32>& pointed = program.GetPointedAddresses();

  std::vector<u32> returns;
  std::vector<bool> seen(m_slots.size());
  for (std::vector<u32> open = {function}; !open.empty();)
  {
    const u32 address = open.back();
    open.pop_back();
    if (!m_range.Contains(address) || seen[IndexOf(address)])
      continue;
    seen[IndexOf(address)] = true;

    const Slot& slot = At(address);
    const bool jumps = slot.IsBranch() && !slot.IsCall();
    if (!jumps || slot.IsConditional())
      open.push_back(slot.Next());
    if (jumps && slot.IsDirectBranch())
      open.push_back(slot.op.branch_target);
    else if (jumps && slot.op.Id() == OpId::bclrx)
      returns.push_back(address);
    else if (jumps)
      open.insert(open.end(), pointed.upper_bound(function), pointed.lower_bound(function_end));
  }
  return returns;
}

// A jump through CTR, such as a switch's, first tries the pointed addresses of its function. The
// host then predicts that jump on its own, apart from the one jump that every entry shares.
void ChunkFlow::FindComputedTargets(const Program& program)
{
  for (Slot& slot : m_slots)
  {
    if (slot.op.Id() != OpId::bcctrx || slot.IsCall())
      continue;
    const StaticRecompRange function = FunctionAround(program, slot.op.address);
    const std::set<u32>& pointed = program.GetPointedAddresses();
    std::set<u32> targets;
    std::copy_if(pointed.lower_bound(function.start), pointed.lower_bound(function.end),
                 std::inserter(targets, targets.end()),
                 [this](u32 address) { return At(address).is_entry; });
    if (targets.size() <= LONGEST_TARGET_LIST)
      slot.target_list = std::move(targets);
  }
}

// Between the branch targets around the address, within the chunk.
StaticRecompRange ChunkFlow::FunctionAround(const Program& program, u32 address) const
{
  const std::set<u32>& functions = program.GetBranchTargets();
  const auto next = functions.upper_bound(address);
  StaticRecompRange function = m_range;
  if (next != functions.end())
    function.end = std::min(function.end, *next);
  if (next != functions.begin())
    function.start = std::max(function.start, *std::prev(next));
  return function;
}
}  // namespace ChunkGen
