#include "Passes/HeldRegisters.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "Registers.h"

namespace ChunkGen
{
namespace
{
constexpr size_t NO_NEST = std::numeric_limits<size_t>::max();
// Of more than so many registers held through a nest, the host keeps some on its stack, which costs
// as much as the state block and crowds out the round's own values: only the most used are held.
constexpr size_t MOST_HELD = 10;
const Registers GPRS = Registers::FirstN(CTR);

// Where control goes on from a slot: a call comes back after itself, and a return ends its
// function, whose callers are places of their own.
std::vector<size_t> Successors(const ChunkFlow& flow, const Slot& slot)
{
  std::vector<size_t> next;
  if (slot.operation.kind == Operation::Kind::Untranslated)
    return next;
  const bool goes_on = !slot.IsBranch() || slot.IsConditional() || slot.IsCall();
  if (goes_on && flow.Contains(slot.Next()))
    next.push_back(flow.IndexOf(slot.Next()));
  if (!slot.IsBranch())
    return next;
  if (slot.IsDirectBranch() && flow.BranchesInside(slot))
    next.push_back(flow.IndexOf(slot.op.branch_target));
  else if (!slot.IsDirectBranch() && !slot.IsCall() && slot.op.Id() != OpId::bclrx)
  {
    for (const u32 address : slot.target_list)
      next.push_back(flow.IndexOf(address));
  }
  return next;
}

void Search(std::vector<bool>& seen, size_t from, const std::vector<std::vector<size_t>>& edges,
            const std::vector<bool>* within)
{
  for (std::vector<size_t> open = {from}; !open.empty();)
  {
    const size_t at = open.back();
    open.pop_back();
    if (seen[at] || (within && !(*within)[at]))
      continue;
    seen[at] = true;
    open.insert(open.end(), edges[at].begin(), edges[at].end());
  }
}

// For each slot, its nest of loops, or NO_NEST. A loop is its head and whatever reaches a branch
// back to the head from there without passing through the head; loops that share a slot make one
// nest.
std::vector<size_t> FindNests(const ChunkFlow& flow,
                              const std::vector<std::vector<size_t>>& successors)
{
  const std::span<const Slot> slots = flow.GetSlots();
  std::vector<std::vector<size_t>> predecessors(slots.size());
  for (size_t index = 0; index < slots.size(); ++index)
  {
    for (const size_t next : successors[index])
      predecessors[next].push_back(index);
  }

  std::vector<size_t> parent(slots.size());
  for (size_t index = 0; index < slots.size(); ++index)
    parent[index] = index;
  const auto root = [&](size_t at) {
    while (parent[at] != at)
      at = parent[at] = parent[parent[at]];
    return at;
  };
  std::vector<bool> looped(slots.size());
  std::vector<bool> reached(slots.size());
  std::vector<bool> in_loop(slots.size());
  for (size_t head = 0; head < slots.size(); ++head)
  {
    const Slot& first = slots[head];
    if (first.loop_end == 0 || first.in_kernel)
      continue;
    std::fill(reached.begin(), reached.end(), false);
    Search(reached, head, successors, nullptr);
    std::fill(in_loop.begin(), in_loop.end(), false);
    in_loop[head] = true;
    for (size_t index = head; index < flow.IndexOf(first.loop_end); ++index)
    {
      const Slot& branch = slots[index];
      if (branch.IsDirectBranch() && !branch.IsCall() &&
          branch.op.branch_target == first.op.address)
        Search(in_loop, index, predecessors, &reached);
    }
    for (size_t at = 0; at < slots.size(); ++at)
    {
      if (!in_loop[at])
        continue;
      looped[at] = true;
      parent[root(at)] = root(head);
    }
  }

  std::vector<size_t> numbers(slots.size(), NO_NEST);
  std::vector<size_t> nests(slots.size(), NO_NEST);
  size_t count = 0;
  for (size_t at = 0; at < slots.size(); ++at)
  {
    if (!looped[at])
      continue;
    size_t& number = numbers[root(at)];
    if (number == NO_NEST)
      number = count++;
    nests[at] = number;
  }
  return nests;
}

// Before each slot, what the code of the chunk reads before it writes it. A way out reads nothing
// here: the block has what the chunk has not held.
std::vector<Registers> FindLiveRegisters(const ChunkFlow& flow,
                                         const std::vector<std::vector<size_t>>& successors)
{
  const std::span<const Slot> slots = flow.GetSlots();
  std::vector<Registers> live(slots.size());
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t at = slots.size(); at-- > 0;)
    {
      Registers after;
      for (const size_t next : successors[at])
        after |= live[next];
      const Registers before = ReadBy(slots[at]) | (after & ~WrittenBy(slots[at]));
      changed |= before != live[at];
      live[at] = before;
    }
  }
  return live;
}

// The slots of the function that an entry begins, with those of the functions of the chunk that it
// calls: all that the code reaches from there before it returns.
std::vector<bool> FunctionFrom(size_t entry, const std::vector<std::vector<size_t>>& successors)
{
  std::vector<bool> body(successors.size());
  Search(body, entry, successors, nullptr);
  return body;
}

// The functions of the chunk that a call inside it may run with the caller's registers in locals:
// those that neither loop nor run a kernel, on their own or in what they call. Such a callee hands
// back what it has not written as the call brought it, so a call to it costs a nest nothing.
std::map<size_t, std::vector<bool>>
FindPassingCallees(const ChunkFlow& flow, const std::vector<std::vector<size_t>>& successors,
                   const std::vector<size_t>& nests)
{
  const std::span<const Slot> slots = flow.GetSlots();
  std::map<size_t, std::vector<bool>> callees;
  std::vector<size_t> refused;
  for (const Slot& call : slots)
  {
    if (!call.IsCall() || !call.IsDirectBranch() || !flow.BranchesInside(call) || call.in_kernel)
      continue;
    const size_t entry = flow.IndexOf(call.op.branch_target);
    if (callees.contains(entry) || std::ranges::find(refused, entry) != refused.end())
      continue;
    std::vector<bool> body = FunctionFrom(entry, successors);
    bool passes = true;
    for (size_t at = 0; at < slots.size() && passes; ++at)
    {
      passes =
          !body[at] || (nests[at] == NO_NEST && !slots[at].in_kernel && slots[at].kernel_end == 0);
    }
    if (passes)
      callees.emplace(entry, std::move(body));
    else
      refused.push_back(entry);
  }
  return callees;
}

bool CallsPassingCallee(const ChunkFlow& flow, const Slot& slot,
                        const std::map<size_t, std::vector<bool>>& callees)
{
  return slot.IsCall() && slot.IsDirectBranch() && flow.BranchesInside(slot) &&
         callees.contains(flow.IndexOf(slot.op.branch_target));
}

struct Nest
{
  // Live where one of its rounds begins.
  Registers carried;
  Registers written;
  // How often its instructions name each GPR.
  std::array<u32, CTR> uses{};
  size_t calls = 0;
};

std::vector<Nest> DescribeNests(const ChunkFlow& flow, const std::vector<size_t>& nests,
                                const std::vector<Registers>& live)
{
  const std::span<const Slot> slots = flow.GetSlots();
  std::vector<Nest> described;
  for (size_t at = 0; at < slots.size(); ++at)
  {
    if (nests[at] == NO_NEST || slots[at].in_kernel)
      continue;
    if (nests[at] >= described.size())
      described.resize(nests[at] + 1);
    Nest& nest = described[nests[at]];
    if (slots[at].loop_end != 0)
      nest.carried |= live[at];
    nest.written |= WrittenBy(slots[at]);
    nest.calls += slots[at].IsCall();
    for (const int index : (ReadBy(slots[at]) | WrittenBy(slots[at])) & GPRS)
      ++nest.uses[index];
  }
  return described;
}

// The GPRs that the nest holds, the most used first. A call goes out of the chunk, or into the
// callee through an entry, and comes back through one: what the nest holds is stored and read again
// at each, or carried through the slow paths of a callee that keeps it, so a register is held only
// where the nest names it more often than that costs.
Registers HeldGPRs(const Nest& nest)
{
  constexpr size_t ACCESSES_AT_A_CALL = 2;
  std::vector<int> candidates;
  const Registers handed_on = nest.carried & GPRS;
  for (const int index : handed_on)
  {
    if (nest.uses[index] > ACCESSES_AT_A_CALL * nest.calls)
      candidates.push_back(index);
  }
  std::ranges::stable_sort(candidates, std::greater{}, [&](int index) { return nest.uses[index]; });
  Registers held;
  for (size_t rank = 0; rank < std::min(candidates.size(), MOST_HELD); ++rank)
    held.Set(candidates[rank]);
  return held;
}

// What the slots of each callee that a nest calls keep in locals for it: all that the nest holds,
// its carry included, which the callee may write and the place after the call takes as it comes
// back. A callee that several nests call keeps what they hold together, up to as many GPRs as one
// nest holds.
std::vector<Registers> PassedThroughCallees(const ChunkFlow& flow, const std::vector<size_t>& nests,
                                            const std::vector<Registers>& held,
                                            const std::map<size_t, std::vector<bool>>& callees)
{
  const std::span<const Slot> slots = flow.GetSlots();
  std::map<size_t, Registers> kept;
  for (size_t at = 0; at < slots.size(); ++at)
  {
    if (nests[at] == NO_NEST || slots[at].in_kernel ||
        !CallsPassingCallee(flow, slots[at], callees))
      continue;
    Registers& callee = kept[flow.IndexOf(slots[at].op.branch_target)];
    if (size_t(((callee | held[nests[at]]) & GPRS).Count()) <= MOST_HELD)
      callee |= held[nests[at]];
  }
  std::vector<Registers> passed(slots.size());
  for (const auto& [entry, registers] : kept)
  {
    const std::vector<bool>& body = callees.at(entry);
    for (size_t at = 0; at < slots.size(); ++at)
    {
      if (body[at])
        passed[at] |= registers;
    }
  }
  return passed;
}
}  // namespace

void FindHeldRegisters(ChunkFlow& flow)
{
  const std::span<Slot> slots = flow.GetSlots();
  std::vector<std::vector<size_t>> successors(slots.size());
  for (size_t at = 0; at < slots.size(); ++at)
    successors[at] = Successors(flow, slots[at]);
  const std::vector<size_t> nests = FindNests(flow, successors);
  const std::map<size_t, std::vector<bool>> callees = FindPassingCallees(flow, successors, nests);
  const std::vector<Nest> described =
      DescribeNests(flow, nests, FindLiveRegisters(flow, successors));
  std::vector<Registers> held_gprs;
  std::vector<Registers> held;
  for (const Nest& nest : described)
  {
    held_gprs.push_back(HeldGPRs(nest));
    held.push_back(held_gprs.back());
    held.back().Set(CA, nest.written[CA]);
  }
  const std::vector<Registers> passed = PassedThroughCallees(flow, nests, held, callees);
  for (size_t at = 0; at < slots.size(); ++at)
  {
    Slot& slot = slots[at];
    slot.held_registers = passed[at];
    slot.held_inputs = {};
    if (nests[at] == NO_NEST || slot.in_kernel || slot.kernel_end != 0)
      continue;
    const Nest& nest = described[nests[at]];
    const Registers held = held_gprs[nests[at]];
    slot.held_registers = held & nest.written;
    slot.held_registers.Set(CA, nest.written[CA]);
    slot.held_inputs = held & ~nest.written;
  }
}
}  // namespace ChunkGen
