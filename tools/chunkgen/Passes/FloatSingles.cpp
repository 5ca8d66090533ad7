#include "Passes/FloatSingles.h"

#include <optional>
#include <set>
#include <vector>

#include "Passes/FloatRuns.h"

namespace ChunkGen
{
namespace
{
// Where the code goes on from an instruction inside the function; a call's return point is an
// entry, and a computed jump comes to places on its list, which are entries too.
std::vector<u32> WaysOn(const Slot& slot, StaticRecompRange scope)
{
  std::vector<u32> ways;
  if (slot.operation.kind == Operation::Kind::Untranslated)
    return ways;
  const bool falls_through = !slot.IsBranch() || slot.IsConditional() || slot.IsCall();
  if (falls_through && scope.Contains(slot.Next()))
    ways.push_back(slot.Next());
  if (slot.IsBranch() && slot.IsDirectBranch() && !slot.IsCall() &&
      scope.Contains(slot.op.branch_target))
  {
    ways.push_back(slot.op.branch_target);
  }
  return ways;
}

// The places where the code comes in knowing nothing: a chunk's entries, the places on target
// lists and what follows a kernel that it calls; a kernel's start and wherever the chunk branches
// into it. The kernel's other entries are where the chunk comes back in, which it tests.
std::set<u32> PlacesOfNothingKnown(const ChunkFlow& flow, const Places& places)
{
  std::set<u32> found;
  const StaticRecompRange scope = places.scope;
  if (places.is_kernel)
  {
    found.insert(scope.start);
    for (const Slot& slot : flow.GetSlots())
    {
      if (!scope.Contains(slot.op.address) && slot.IsDirectBranch() &&
          scope.Contains(slot.op.branch_target))
      {
        found.insert(slot.op.branch_target);
      }
    }
    return found;
  }
  for (const Slot& slot : flow.GetSlots(scope))
  {
    if (places.IsEntry(slot) || places.IsListed(slot))
      found.insert(slot.op.address);
    if (places.IsKernelCall(slot) && scope.Contains(slot.kernel_end))
      found.insert(slot.kernel_end);
  }
  return found;
}
// The halves that single and paired arithmetic read, which alone gain from being known as singles,
// its targets, which it keeps singles where they were, and what moves read, which may carry
// singles to them. A kernel assumes no other halves where the chunk comes back in, which would
// only make the chunk's test longer.
FloatHalves HalvesWorthTesting(std::span<const Slot> slots)
{
  FloatHalves worth;
  for (const Slot& slot : slots)
  {
    const OpType type = slot.op.info->type;
    const RunRole role = RoleInFloatRun(slot);
    const bool is_single = type == OpType::SingleFP || type == OpType::PS;
    if (role == RunRole::Move || (role == RunRole::Arithmetic && is_single))
      worth |= HalvesReadInRun(slot);
    if (role == RunRole::Arithmetic && is_single)
      worth |= FloatHalves{FloatsWrittenBy(slot), FloatsWrittenBy(slot)};
  }
  return worth;
}
// An lfs that the writer translates leaves its word beside the register.
bool LeavesWord(const Slot& slot)
{
  const OpId id = slot.op.Id();
  const bool loads_single =
      id == OpId::lfs || id == OpId::lfsu || id == OpId::lfsx || id == OpId::lfsux;
  return loads_single && slot.operation.kind != Operation::Kind::Untranslated;
}
}  // namespace

FloatHalves FloatSingles::At(u32 label) const
{
  const auto found = at_labels.find(label);
  return found == at_labels.end() ? FloatHalves{} : found->second;
}

FloatHalves FloatSingles::AssumedAt(u32 entry) const
{
  const auto found = assumed_at_entries.find(entry);
  return found == assumed_at_entries.end() ? FloatHalves{} : found->second;
}

// What holds singles before each instruction, from what every way in has left: the greatest such
// account, found by going over the code until nothing changes, each way back making less known.
FloatSingles FindFloatSingles(const ChunkFlow& flow, const Places& places)
{
  const StaticRecompRange scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  const std::set<u32> nothing_known = PlacesOfNothingKnown(flow, places);
  const FloatHalves worth_testing = HalvesWorthTesting(slots);
  const auto is_tested = [&](const Slot& slot) {
    return places.is_kernel && places.IsEntry(slot) && !nothing_known.contains(slot.op.address);
  };

  std::vector<std::optional<FloatHalves>> before(slots.size());
  for (const u32 address : nothing_known)
    before[index_of(address)] = FloatHalves{};
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t index = 0; index < slots.size(); ++index)
    {
      const Slot& slot = slots[index];
      // A chunk leaves its kernels' code to them.
      if (places.IsKernelCall(slot))
      {
        index = index_of(slot.kernel_end) - 1;
        continue;
      }
      if (!before[index])
        continue;
      const FloatHalves after = SinglesAfter(slot, *before[index]);
      for (const u32 way : WaysOn(slot, scope))
      {
        std::optional<FloatHalves>& next = before[index_of(way)];
        if (nothing_known.contains(way))
          continue;
        const FloatHalves brought = is_tested(flow.At(way)) ? after & worth_testing : after;
        const FloatHalves met = next ? *next & brought : brought;
        if (!next || met != *next)
        {
          next = met;
          changed = true;
        }
      }
    }
  }

  FloatSingles singles;
  for (size_t index = 0; index < slots.size(); ++index)
  {
    const Slot& slot = slots[index];
    if (!places.IsLabel(slot) || !before[index])
      continue;
    singles.at_labels[slot.op.address] = *before[index];
    if (is_tested(slot) && !before[index]->Empty())
    {
      singles.assumed_at_entries[slot.op.address] = *before[index];
    }
  }
  return singles;
}
FloatRegisters FloatWords::Before(u32 address) const
{
  if (!scope.Contains(address))
    return {};
  return before[(address - scope.start) / sizeof(u32)];
}

FloatRegisters FloatWords::MadeAt(u32 entry) const
{
  const auto found = made_at_entries.find(entry);
  return found == made_at_entries.end() ? FloatRegisters{} : found->second;
}

FloatWords FindFloatWords(const ChunkFlow& flow, const Places& places, const FloatSingles& singles)
{
  const StaticRecompRange scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  const std::set<u32> nothing_known = PlacesOfNothingKnown(flow, places);
  const auto is_made = [&](const Slot& slot) {
    return places.is_kernel && places.IsEntry(slot) && !nothing_known.contains(slot.op.address);
  };

  std::vector<std::optional<FloatRegisters>> before(slots.size());
  for (const u32 address : nothing_known)
    before[index_of(address)] = FloatRegisters{};
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t index = 0; index < slots.size(); ++index)
    {
      const Slot& slot = slots[index];
      if (places.IsKernelCall(slot))
      {
        index = index_of(slot.kernel_end) - 1;
        continue;
      }
      if (!before[index])
        continue;
      FloatRegisters after = *before[index] & ~FloatsWrittenBy(slot);
      if (LeavesWord(slot))
        after.Set(int(slot.op.inst.FD()));
      for (const u32 way : WaysOn(slot, scope))
      {
        if (nothing_known.contains(way))
          continue;
        std::optional<FloatRegisters>& next = before[index_of(way)];
        // A label's words are singles there, which a kernel's entry has tested.
        const FloatRegisters brought =
            places.IsLabel(flow.At(way)) ? after & singles.At(way).first : after;
        const FloatRegisters met = next ? *next & brought : brought;
        if (!next || met != *next)
        {
          next = met;
          changed = true;
        }
      }
    }
  }

  FloatWords words;
  words.scope = scope;
  words.before.resize(slots.size());
  for (size_t index = 0; index < slots.size(); ++index)
  {
    words.before[index] = before[index].value_or(FloatRegisters{});
    if (is_made(slots[index]) && !words.before[index].Empty())
      words.made_at_entries[slots[index].op.address] = words.before[index];
  }
  return words;
}
}  // namespace ChunkGen
