#include "Passes/LoopWindow.h"

#include <map>
#include <ranges>

#include "Operands.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;

// A base register as far as the round has gone.
struct Track
{
  void Move(u32 address, s32 amount)
  {
    moved += amount;
    moves.emplace_back(address, amount);
  }

  s32 moved = 0;
  std::vector<std::pair<u32, s32>> moves;
  bool is_moved_otherwise = false;
  std::vector<std::pair<u32, s32>> accesses;
  bool stores = false;
};

// A branch inside the round leads forward within it, so that every round ends at the closing
// branch.
bool LeadsForwardInRound(const Slot& slot, const Slot& closing)
{
  const u32 target = slot.op.branch_target;
  return slot.IsDirectBranch() && !slot.IsCall() && target > slot.op.address &&
         target <= closing.op.address;
}

// The branch back to the head counts CTR down and goes on while it is not zero, whatever else it
// tests, so that the loop runs at most as many rounds as CTR holds at its head.
bool IsCountedLoop(std::span<const Slot> round, StaticRecompRange kernel)
{
  const Slot& closing = round.back();
  const auto stays_in_window = [&closing](const Slot& slot) {
    const Kind kind = slot.operation.kind;
    return (!slot.IsBranch() || LeadsForwardInRound(slot, closing)) && kind != Kind::Untranslated &&
           kind != Kind::MayLeave &&
           (!slot.op.info->Has(FL_LOAD_STORE) || slot.operation.HasSlowPath()) &&
           !WrittenBy(slot)[CTR];
  };
  return closing.IsDirectBranch() && !closing.IsCall() &&
         closing.op.branch_target == kernel.start && closing.DecrementsCTR() &&
         (closing.op.inst.BO() & PowerPC::BO_BRANCH_IF_CTR_ZERO) == 0 &&
         std::ranges::all_of(round.first(round.size() - 1), stays_in_window);
}

// The instructions that a branch of the round may jump over, which some rounds do not run.
std::vector<bool> MaySkip(std::span<const Slot> round)
{
  std::vector<bool> skipped(round.size());
  for (size_t index = 0; index + 1 < round.size(); ++index)
  {
    if (!round[index].IsBranch())
      continue;
    const u32 target = round[index].op.branch_target;
    for (size_t over = index + 1; round[over].op.address < target; ++over)
      skipped[over] = true;
  }
  return skipped;
}

bool AddsToItself(const Slot& slot, int index)
{
  return slot.op.Id() == OpId::addi && int(slot.op.inst.RD()) == index &&
         int(slot.op.inst.RA()) == index;
}
}  // namespace

s32 LoopBase::MovedBefore(u32 address) const
{
  s32 moved = 0;
  for (const auto& [at, amount] : moves)
    moved += at < address ? amount : 0;
  return moved;
}

// Every access of the round goes straight to RAM once the test has passed: no slow path runs
// there, and no other instruction of the round may shut the window. A base moves by the same step
// in every round only where no branch of the round may jump over its moves.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel)
{
  const std::span<const Slot> round = flow.GetSlots(kernel);
  if (round.empty() || !IsCountedLoop(round, kernel))
    return {};

  const std::vector<bool> skipped = MaySkip(round);
  std::map<int, Track> tracks;
  // Indexed accesses by their two registers, each at what the round has added to both so far.
  std::map<std::pair<int, int>, Track> sums;
  for (size_t place = 0; place + 1 < round.size(); ++place)
  {
    const Slot& slot = round[place];
    const GekkoOPInfo& info = *slot.op.info;
    const int a = int(slot.op.inst.RA());
    const bool is_access = info.Has(FL_LOAD_STORE) && !info.Has(FL_READS_B) && a != 0;
    if (info.Has(FL_LOAD_STORE) && info.Has(FL_READS_B) && a != 0 && !UpdatesBase(info))
    {
      const int b = int(slot.op.inst.RB());
      Track& sum = sums[std::minmax(a, b)];
      sum.accesses.emplace_back(slot.op.address, tracks[a].moved + tracks[b].moved);
      sum.stores |= info.IsStore();
    }
    if (is_access)
    {
      Track& track = tracks[a];
      const s32 displacement = DisplacementOf(info, slot.op.inst);
      track.accesses.emplace_back(slot.op.address, track.moved + displacement);
      track.stores |= info.IsStore();
      if (UpdatesBase(info))
      {
        track.Move(slot.op.address, displacement);
        track.is_moved_otherwise |= skipped[place];
      }
    }
    for (const int index : WrittenBy(slot))
    {
      if (AddsToItself(slot, index) && !skipped[place])
        tracks[index].Move(slot.op.address, slot.op.inst.SIMM());
      else if (!(is_access && UpdatesBase(info) && index == a))
        tracks[index].is_moved_otherwise = true;
    }
  }

  LoopWindow found;
  const auto add = [&found](int base, int index, const Track& track, s32 step,
                            std::vector<std::pair<u32, s32>> moves) {
    const auto displacements = track.accesses | std::views::values;
    found.bases.push_back({base, index, std::ranges::min(displacements),
                           std::ranges::max(displacements), step, track.stores, std::move(moves)});
    for (const u32 address : track.accesses | std::views::keys)
      found.accesses.insert(address);
  };
  for (const auto& [index, track] : tracks)
  {
    if (!track.is_moved_otherwise && !track.accesses.empty())
      add(index, LoopBase::NO_INDEX, track, track.moved, track.moves);
  }
  for (const auto& [registers, sum] : sums)
  {
    const Track& first = tracks[registers.first];
    const Track& second = tracks[registers.second];
    if (first.is_moved_otherwise || second.is_moved_otherwise)
      continue;
    std::vector<std::pair<u32, s32>> moves = first.moves;
    moves.insert(moves.end(), second.moves.begin(), second.moves.end());
    add(registers.first, registers.second, sum, first.moved + second.moved, std::move(moves));
  }
  return found;
}
}  // namespace ChunkGen
