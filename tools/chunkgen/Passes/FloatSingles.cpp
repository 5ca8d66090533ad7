#include "Passes/FloatSingles.h"

#include <optional>
#include <set>
#include <vector>

#include "Passes/FloatRuns.h"
#include "Passes/Kernels.h"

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
// lists and where a kernel that it calls comes back; a kernel's start and wherever the chunk
// branches into it. The kernel's other entries are where the chunk comes back in, which it tests.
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
    if (!places.IsKernelCall(slot))
      continue;
    for (const u32 exit : KernelExits(flow, slot))
    {
      if (scope.Contains(exit))
        found.insert(exit);
    }
    if (scope.Contains(slot.kernel_end))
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

// What every way in leaves before each instruction of the function: the greatest such account,
// found by going over the code until nothing changes, each way back making less known. `after`
// gives what an instruction leaves, `brought` what of that a way takes to the place it comes to;
// the places of nothing known start with nothing, and those no way reaches stay unknown.
template <typename Set, typename After, typename Brought>
std::vector<std::optional<Set>> MeetOverWaysIn(const ChunkFlow& flow, const Places& places,
                                               const std::set<u32>& nothing_known,
                                               const After& after, const Brought& brought)
{
  const StaticRecompRange scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  std::vector<std::optional<Set>> before(slots.size());
  for (const u32 address : nothing_known)
    before[index_of(address)] = Set{};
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
      const Set left = after(slot, *before[index]);
      for (const u32 way : WaysOn(slot, scope))
      {
        if (nothing_known.contains(way))
          continue;
        std::optional<Set>& next = before[index_of(way)];
        const Set taken = brought(flow.At(way), left);
        const Set met = next ? *next & taken : taken;
        if (!next || met != *next)
        {
          next = met;
          changed = true;
        }
      }
    }
  }
  return before;
}
// The registers that the straight code from each instruction, up to its next branch, looks at as
// doubles, or writes a half of, before it writes them whole: an stfs and the sums, differences,
// products and quotients of singles take the word, and an lfs and the other single operations
// write both halves.
std::vector<FloatRegisters> FindWantedWhole(std::span<const Slot> slots)
{
  std::vector<FloatRegisters> wanted(slots.size());
  FloatRegisters ahead;
  for (size_t index = slots.size(); index-- > 0;)
  {
    const Slot& slot = slots[index];
    if (slot.IsBranch())
      ahead = {};
    const OpId id = slot.op.Id();
    const bool stores_single =
        id == OpId::stfs || id == OpId::stfsu || id == OpId::stfsx || id == OpId::stfsux;
    const bool takes_words = stores_single || TakesWords(slot);
    const bool writes_whole = LoadsSingle(slot) || GivesWord(slot);
    ahead &= ~FloatsWrittenBy(slot);
    if (!writes_whole)
      ahead |= FloatsWrittenBy(slot);
    if (!takes_words)
      ahead |= FloatsReadBy(slot);
    wanted[index] = ahead;
  }
  return wanted;
}

// What some way to each instruction of a kernel may leave as a word: an lfs, or the plain way of a
// run's scalar single.
std::vector<FloatRegisters> FindWordsOfSomeWays(const ChunkFlow& flow, const Places& places)
{
  const StaticRecompRange scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  std::vector<FloatRegisters> maybe(slots.size());
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t index = 0; index < slots.size(); ++index)
    {
      const Slot& slot = slots[index];
      FloatRegisters after = maybe[index] & ~FloatsWrittenBy(slot);
      if (LeavesWord(slot) ||
          (GivesWord(slot) && slot.operation.kind != Operation::Kind::Untranslated))
      {
        after.Set(int(slot.op.inst.FD()));
      }
      for (const u32 way : WaysOn(slot, scope))
      {
        FloatRegisters& next = maybe[index_of(way)];
        if ((after & ~next).Empty())
          continue;
        next |= after;
        changed = true;
      }
    }
  }
  return maybe;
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

// What holds singles before each instruction, from what every way in has left.
FloatSingles FindFloatSingles(const ChunkFlow& flow, const Places& places)
{
  const StaticRecompRange scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  const std::set<u32> nothing_known = PlacesOfNothingKnown(flow, places);
  const FloatHalves worth_testing = HalvesWorthTesting(slots);
  const auto is_tested = [&](const Slot& slot) {
    return places.is_kernel && places.IsEntry(slot) && !nothing_known.contains(slot.op.address);
  };

  const std::vector<std::optional<FloatHalves>> before = MeetOverWaysIn<FloatHalves>(
      flow, places, nothing_known,
      [](const Slot& slot, const FloatHalves& held) { return SinglesAfter(slot, held); },
      [&](const Slot& place, const FloatHalves& left) {
        return is_tested(place) ? left & worth_testing : left;
      });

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

FloatRegisters FloatWords::HeldAloneBefore(u32 address) const
{
  if (!scope.Contains(address) || maybe_before.empty())
    return {};
  const size_t index = (address - scope.start) / sizeof(u32);
  return before[index] & ~wanted_whole[index];
}

FloatRegisters FloatWords::MaybeBefore(u32 address) const
{
  if (!scope.Contains(address) || maybe_before.empty())
    return {};
  return maybe_before[(address - scope.start) / sizeof(u32)];
}

FloatRegisters FloatWords::MixedBefore(u32 address) const
{
  if (!scope.Contains(address) || maybe_before.empty())
    return {};
  const size_t index = (address - scope.start) / sizeof(u32);
  return maybe_before[index] & ~before[index] & ~wanted_whole[index];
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
  const std::set<u32> nothing_known = PlacesOfNothingKnown(flow, places);
  const auto is_made = [&](const Slot& slot) {
    return places.is_kernel && places.IsEntry(slot) && !nothing_known.contains(slot.op.address);
  };

  const std::vector<std::optional<FloatRegisters>> before = MeetOverWaysIn<FloatRegisters>(
      flow, places, nothing_known,
      [&](const Slot& slot, const FloatRegisters& held) {
        FloatRegisters after = held & ~FloatsWrittenBy(slot);
        const bool keeps_word = places.is_kernel && GivesWord(slot) &&
                                slot.operation.kind != Operation::Kind::Untranslated &&
                                held[int(slot.op.inst.FD())];
        if (LeavesWord(slot) || keeps_word)
          after.Set(int(slot.op.inst.FD()));
        return after;
      },
      // A label's words are singles there, which a kernel's entry has tested.
      [&](const Slot& place, const FloatRegisters& left) {
        return places.IsLabel(place) ? left & singles.At(place.op.address).first : left;
      });

  FloatWords words;
  words.scope = scope;
  words.before.resize(slots.size());
  if (places.is_kernel)
  {
    words.maybe_before = FindWordsOfSomeWays(flow, places);
    words.wanted_whole = FindWantedWhole(slots);
  }
  for (size_t index = 0; index < slots.size(); ++index)
  {
    words.before[index] = before[index].value_or(FloatRegisters{});
    if (is_made(slots[index]) && !words.before[index].Empty())
      words.made_at_entries[slots[index].op.address] = words.before[index];
  }
  return words;
}
}  // namespace ChunkGen
