#include "Passes/TargetLists.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace ChunkGen
{
namespace
{
// A computed jump with more places than this takes the chunk's own jump table.
constexpr size_t LONGEST_TARGET_LIST = 256;
// A chunk with more calls through a register than this returns from the functions that it points
// to through the jump table.
constexpr size_t LONGEST_INDIRECT_CALLS = 16;

// Between the branch targets around the address, within the chunk.
StaticRecompRange FunctionAround(const ChunkFlow& flow, const Program& program, u32 address)
{
  const std::set<u32>& functions = program.GetBranchTargets();
  const auto next = functions.upper_bound(address);
  StaticRecompRange function = flow.GetRange();
  if (next != functions.end())
    function.end = std::min(function.end, *next);
  if (next != functions.begin())
    function.start = std::max(function.start, *std::prev(next));
  return function;
}

// Follows the function's branches, tail calls included, and steps over its calls.
std::vector<u32> FindReturns(const ChunkFlow& flow, const Program& program, u32 function)
{
  const u32 function_end = FunctionAround(flow, program, function).end;
  const std::set<u32>& pointed = program.GetPointedAddresses();

  std::vector<u32> returns;
  std::vector<bool> seen(flow.GetSlots().size());
  for (std::vector<u32> open = {function}; !open.empty();)
  {
    const u32 address = open.back();
    open.pop_back();
    if (!flow.Contains(address) || seen[flow.IndexOf(address)])
      continue;
    seen[flow.IndexOf(address)] = true;

    const Slot& slot = flow.At(address);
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

void FindReturnAddresses(ChunkFlow& flow, const Program& program)
{
  std::map<u32, std::vector<u32>> return_addresses_by_function;
  for (const Slot& slot : flow.GetSlots())
  {
    if (slot.IsCall() && flow.BranchesInside(slot) && flow.Contains(slot.Next()))
      return_addresses_by_function[slot.op.branch_target].push_back(slot.Next());
  }

  std::vector<u32> after_indirect_calls;
  for (const Slot& slot : flow.GetSlots())
  {
    if (slot.IsCall() && !slot.IsDirectBranch() && flow.Contains(slot.Next()))
      after_indirect_calls.push_back(slot.Next());
  }
  if (!after_indirect_calls.empty() && after_indirect_calls.size() <= LONGEST_INDIRECT_CALLS)
  {
    const std::set<u32>& pointed = program.GetPointedAddresses();
    for (auto at = pointed.lower_bound(flow.GetRange().start);
         at != pointed.end() && flow.Contains(*at); ++at)
    {
      std::vector<u32>& returns = return_addresses_by_function[*at];
      returns.insert(returns.end(), after_indirect_calls.begin(), after_indirect_calls.end());
    }
  }

  for (const auto& [function, return_addresses] : return_addresses_by_function)
  {
    for (const u32 address : FindReturns(flow, program, function))
      flow.At(address).target_list.insert(return_addresses.begin(), return_addresses.end());
  }
}

// A jump through CTR, such as a switch's, first tries the pointed addresses of its function. The
// host then predicts that jump on its own, apart from the one jump that every entry shares.
void FindComputedTargets(ChunkFlow& flow, const Program& program)
{
  for (Slot& slot : flow.GetSlots())
  {
    if (slot.op.Id() != OpId::bcctrx || slot.IsCall())
      continue;
    const StaticRecompRange function = FunctionAround(flow, program, slot.op.address);
    const std::set<u32>& pointed = program.GetPointedAddresses();
    std::set<u32> targets;
    std::copy_if(pointed.lower_bound(function.start), pointed.lower_bound(function.end),
                 std::inserter(targets, targets.end()),
                 [&flow](u32 address) { return flow.At(address).is_entry; });
    if (targets.size() <= LONGEST_TARGET_LIST)
      slot.target_list = std::move(targets);
  }
}

// A call through a register first tries the functions of its chunk that the program points to.
// It comes to each as the jump table does, with everything in the state block, so all calls of
// the chunk share one list.
void FindCalledTargets(ChunkFlow& flow, const Program& program)
{
  const std::set<u32>& pointed = program.GetPointedAddresses();
  const StaticRecompRange chunk = flow.GetRange();
  std::set<u32> functions;
  std::copy_if(pointed.lower_bound(chunk.start), pointed.lower_bound(chunk.end),
               std::inserter(functions, functions.end()),
               [&flow](u32 address) { return flow.At(address).is_entry; });
  if (functions.size() > LONGEST_TARGET_LIST)
    return;
  for (Slot& slot : flow.GetSlots())
  {
    if (slot.IsCall() && !slot.IsDirectBranch())
      slot.target_list = functions;
  }
}
}  // namespace

void FindTargetLists(ChunkFlow& flow, const Program& program)
{
  FindReturnAddresses(flow, program);
  FindComputedTargets(flow, program);
  FindCalledTargets(flow, program);
}
}  // namespace ChunkGen
