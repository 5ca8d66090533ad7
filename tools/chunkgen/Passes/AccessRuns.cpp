#include "Passes/AccessRuns.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Operands.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;
// Registers that hold the sum of the two that an add has left there.
using Sums = std::map<int, std::pair<int, int>>;

// The base register of a load or store in the window, and its displacement from there.
std::optional<std::pair<int, s32>> BaseOfAccess(const Slot& slot, const Sums& sums)
{
  const GekkoOPInfo& info = *slot.op.info;
  const int a = int(slot.op.inst.RA());
  if (a == 0)
    return std::nullopt;
  if (!info.Has(FL_READS_B))
    return std::pair{a, DisplacementOf(info, slot.op.inst)};
  const int b = int(slot.op.inst.RB());
  for (const auto& [sum, operands] : sums)
  {
    if (operands == std::pair{a, b} || operands == std::pair{b, a})
      return std::pair{sum, 0};
  }
  return std::nullopt;
}

// The register that the instruction moves by a constant, and by how much: an update form that is
// not indexed moves its base by its displacement, and an addition of a constant to a register
// moves that register. An integer load that updates the base into which it also loads leaves the
// base unknown.
std::optional<std::pair<int, s32>> MoveOfBase(const Slot& slot,
                                              const std::optional<std::pair<int, s32>>& place)
{
  const GekkoOPInfo& info = *slot.op.info;
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  if (place && UpdatesBase(info) && !info.Has(FL_READS_B) && place->first == a &&
      !(info.Has(FL_WRITES_D) && int(inst.RD()) == a))
  {
    return place;
  }
  if (slot.op.Id() == OpId::addi && a != 0 && int(inst.RD()) == a)
    return std::pair{a, s32(inst.SIMM())};
  return std::nullopt;
}
}  // namespace

const AccessRun* AccessRuns::At(u32 address) const
{
  const auto access = places.find(address);
  return access == places.end() ? nullptr : &runs[access->second.run];
}

// The window is shut only at a dispatch and in a fallback, after which the code returns. The slow
// path of an access may open the window of stores, where it breaks a reservation, but never shuts
// it, so that a run that has passed its test stays in the window past an access off another base
// or off two registers.
AccessRuns FindAccessRuns(const ChunkFlow& flow, StaticRecompRange scope)
{
  AccessRuns found;
  // Each open run by its base, with how far the updates of its accesses have moved the base since
  // the run began.
  struct Open
  {
    size_t run;
    s32 moved;
  };
  std::map<int, Open> open;
  Sums sums;
  for (const Slot& slot : flow.GetSlots(scope))
  {
    const BlockAnalysis::AnalyzedOp& op = slot.op;
    const GekkoOPInfo& info = *op.info;
    if (slot.is_entry || slot.is_target)
    {
      open.clear();
      sums.clear();
    }

    const bool has_fast_path = slot.operation.HasSlowPath();
    const std::optional<std::pair<int, s32>> place =
        info.Has(FL_LOAD_STORE) && has_fast_path ? BaseOfAccess(slot, sums) : std::nullopt;
    if (place)
    {
      const auto [base, own_displacement] = *place;
      const auto [entry, is_new] = open.try_emplace(base, Open{found.runs.size(), 0});
      const s32 displacement = own_displacement + entry->second.moved;
      if (is_new)
        found.runs.push_back({base, displacement, displacement, false, 0, op.address});
      AccessRun& run = found.runs[entry->second.run];
      run.lowest = std::min(run.lowest, displacement);
      run.highest = std::max(run.highest, displacement);
      run.stores |= info.IsStore();
      ++run.members;
      found.places[op.address] = {entry->second.run, displacement};
    }
    else if ((info.Has(FL_LOAD_STORE) && !has_fast_path) ||
             slot.operation.kind == Kind::Untranslated || slot.operation.kind == Kind::MayLeave ||
             (slot.IsBranch() && !slot.IsConditional()))
    {
      open.clear();
      sums.clear();
    }
    const std::optional<std::pair<int, s32>> moved = MoveOfBase(slot, place);
    const Registers written = WrittenBy(slot);
    for (const int index : written)
    {
      if (moved && index == moved->first && open.contains(index))
        open.at(index).moved += moved->second;
      else
        open.erase(index);
    }
    std::erase_if(sums, [&](const auto& sum) {
      return written[sum.first] || written[sum.second.first] || written[sum.second.second];
    });
    const int sum = int(op.inst.RD());
    const int left = int(op.inst.RA());
    const int right = int(op.inst.RB());
    if (op.Id() == OpId::addx && sum != left && sum != right)
      sums[sum] = {left, right};
  }
  std::erase_if(found.places, [&found](const auto& access) {
    return found.runs[access.second.run].members == 1;
  });
  return found;
}

AccessRuns FindStackRuns(const ChunkFlow& flow, StaticRecompRange scope,
                         const std::set<u32>& covered)
{
  constexpr int STACK_POINTER = 1;
  const AccessRuns all = FindAccessRuns(flow, scope);
  std::vector<bool> kept(all.runs.size());
  for (size_t run = 0; run < all.runs.size(); ++run)
    kept[run] = all.runs[run].base == STACK_POINTER;
  for (const auto& [address, place] : all.places)
  {
    if (covered.contains(address))
      kept[place.run] = false;
  }
  AccessRuns found;
  std::map<size_t, size_t> numbers;
  for (size_t run = 0; run < all.runs.size(); ++run)
  {
    if (!kept[run] || all.runs[run].members < 2)
      continue;
    numbers[run] = found.runs.size();
    found.runs.push_back(all.runs[run]);
  }
  for (const auto& [address, place] : all.places)
  {
    if (const auto number = numbers.find(place.run); number != numbers.end())
      found.places[address] = {number->second, place.displacement};
  }
  return found;
}
}  // namespace ChunkGen
