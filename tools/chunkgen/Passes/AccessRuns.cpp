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

namespace
{
// The cached segment of the address map, where RAM lies; a constant base above it is an uncached
// mirror, a device's registers, the write-gather pipe or the locked cache.
bool InCachedSegment(u32 high_half)
{
  constexpr u32 UNCACHED_BASE = 0xC000'0000;
  const u32 address = high_half << 16;
  return address >= CACHED_MEM1_BASE && address < UNCACHED_BASE;
}

// Whether an addition of `high_half` to the upper half of a register takes it out of the cached
// segment, whether it held an address in RAM or a small offset: up by 1 GiB or more, to an uncached
// mirror or beyond, or down into the segments of the mirrors, the devices and the locked cache, as
// a device's base plus an offset into its registers is written.
bool MovesOutOfCachedSegment(u16 high_half)
{
  constexpr u16 UP_TO_UNCACHED = 0x4000, DOWN_FROM = 0xC000, DOWN_TO = 0xE000;
  return (high_half >= UP_TO_UNCACHED && high_half < 0x8000) ||
         (high_half >= DOWN_FROM && high_half <= DOWN_TO);
}

// Whether the instruction leaves in its target a value that may lie outside the cached segment,
// where `outside` has the registers that may before it.
bool LeavesOutside(const Slot& slot, Registers outside)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  const int s = int(inst.RS());
  switch (slot.op.Id())
  {
  case OpId::addis:
    return a == 0 ? !InCachedSegment(inst.UIMM())
                  : outside[a] || MovesOutOfCachedSegment(u16(inst.UIMM()));
  case OpId::addi:
    return a != 0 && outside[a];
  case OpId::addic:
  case OpId::addic_rc:
    return outside[a];
  case OpId::addx:
    return outside[a] || outside[int(inst.RB())];
  case OpId::ori:
    return outside[s];
  // The upper half of an or is at least what it ors in: at 0xC000 and above, past the segment.
  case OpId::oris:
    return outside[s] || inst.UIMM() >= 0xC000;
  case OpId::orx:
    return inst.RS() == inst.RB() && outside[s];
  default:
    return false;
  }
}

// The register that an instruction of LeavesOutside writes: the sum's, or the or's.
int TargetOf(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::ori || id == OpId::oris || id == OpId::orx ? int(slot.op.inst.RA())
                                                                : int(slot.op.inst.RD());
}

Registers OutsideAfter(const Slot& slot, Registers outside)
{
  const GekkoOPInfo& info = *slot.op.info;
  const int a = int(slot.op.inst.RA());
  // An update form's base moves within the region that it was in.
  const bool base_stays = info.Has(FL_LOAD_STORE) && UpdatesBase(info) && outside[a];
  const bool leaves = !info.Has(FL_LOAD_STORE) && LeavesOutside(slot, outside);
  const int target = TargetOf(slot);
  outside &= ~WrittenBy(slot);
  if (base_stays)
    outside.Set(a);
  if (leaves)
    outside.Set(target);
  return outside;
}
}  // namespace

// What may lie outside RAM only grows, and each way through the chunk passes it on, until no place
// learns more.
std::vector<Registers> FindBasesOutsideRAM(const ChunkFlow& flow, StaticRecompRange scope)
{
  const std::span<const Slot> slots = flow.GetSlots(scope);
  std::vector<Registers> before(slots.size());
  bool learnt = true;
  const auto reach = [&](u32 address, Registers outside) {
    if (!scope.Contains(address))
      return;
    Registers& there = before[(address - scope.start) / sizeof(u32)];
    learnt |= (there | outside) != there;
    there |= outside;
  };
  while (learnt)
  {
    learnt = false;
    for (size_t index = 0; index < slots.size(); ++index)
    {
      const Slot& slot = slots[index];
      const Registers after = OutsideAfter(slot, before[index]);
      if (after.Empty())
        continue;
      if (!slot.IsBranch() || slot.IsConditional() || slot.IsCall())
        reach(slot.Next(), after);
      if (slot.IsDirectBranch())
        reach(slot.op.branch_target, after);
      // A return comes back to each call of its function, where what the call's own way holds
      // has gone on past it: the callee keeps the registers that it saves, and what it leaves in
      // the others is not known.
      if (slot.op.Id() == OpId::bclrx && !slot.IsCall())
        continue;
      for (const u32 target : slot.target_list)
        reach(target, after);
    }
  }
  return before;
}

AccessRuns FindRunsTestedOnce(const ChunkFlow& flow, StaticRecompRange scope,
                              const std::set<u32>& covered)
{
  const AccessRuns all = FindAccessRuns(flow, scope);
  const std::vector<Registers> outside = FindBasesOutsideRAM(flow, scope);
  std::vector<bool> kept(all.runs.size());
  for (size_t run = 0; run < all.runs.size(); ++run)
  {
    const AccessRun& found = all.runs[run];
    kept[run] =
        found.members >= 2 && !outside[(found.first - scope.start) / sizeof(u32)][found.base];
  }
  for (const auto& [address, place] : all.places)
  {
    if (covered.contains(address))
      kept[place.run] = false;
  }
  AccessRuns found;
  std::map<size_t, size_t> numbers;
  for (size_t run = 0; run < all.runs.size(); ++run)
  {
    if (!kept[run])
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
