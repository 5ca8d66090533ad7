#include "Passes/LoopWindow.h"

#include <algorithm>
#include <array>
#include <map>
#include <ranges>

#include "Operands.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;

// What a register holds at some point of the round: the value of a register at the head plus a
// constant, or nothing that the pass follows.
using Value = std::optional<std::pair<int, s32>>;
using Values = std::array<Value, 32>;

Value Plus(const Value& value, s32 amount)
{
  return value ? Value{{value->first, value->second + amount}} : std::nullopt;
}

// What the register holds beyond its own value at the head, where it holds that plus a constant.
// The second register of an access that has none adds nothing.
std::optional<s32> MovedFromHead(const Values& values, int index)
{
  if (index == LoopBase::NO_INDEX)
    return 0;
  const Value& value = values[index];
  return value && value->first == index ? std::optional{value->second} : std::nullopt;
}

// The accesses off one register's value at the head, or off the sum of two.
struct Accesses
{
  std::vector<std::pair<u32, s32>> places;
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

// What the instruction leaves in the register that it writes, where it is a copy or a sum with a
// constant.
Value ValueWritten(const Slot& slot, int index, const Values& values)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  if (slot.op.Id() == OpId::addi && int(inst.RD()) == index && a != 0)
    return Plus(values[a], inst.SIMM());
  if (slot.op.Id() == OpId::orx && a == index && inst.RS() == inst.RB())
    return values[inst.RS()];
  if (UpdatesBase(*slot.op.info) && !slot.op.info->Has(FL_READS_B) && a == index)
    return Plus(values[a], DisplacementOf(*slot.op.info, inst));
  return std::nullopt;
}
}  // namespace

std::optional<s32> LoopBase::MovedBefore(u32 address) const
{
  const auto found = moved_before.find(address);
  return found == moved_before.end() ? std::nullopt : std::optional{found->second};
}

// Every access of the round goes straight to RAM once the test has passed: no slow path runs
// there, and no other instruction of the round may shut the window. A register that a branch of
// the round may jump over the write of holds nothing that the pass follows from there on.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel)
{
  const std::span<const Slot> round = flow.GetSlots(kernel);
  if (round.empty() || !IsCountedLoop(round, kernel))
    return {};

  const std::vector<bool> skipped = MaySkip(round);
  Values values;
  for (int index = 0; index < int(values.size()); ++index)
    values[index] = {{index, 0}};
  std::vector<Values> before;
  std::map<std::pair<int, int>, Accesses> found_off;
  for (size_t place = 0; place + 1 < round.size(); ++place)
  {
    const Slot& slot = round[place];
    const GekkoOPInfo& info = *slot.op.info;
    const PowerPC::Instruction inst = slot.op.inst;
    before.push_back(values);
    const Value& a = values[inst.RA()];
    const Value& b = values[inst.RB()];
    const bool indexed = info.Has(FL_READS_B);
    if (info.Has(FL_LOAD_STORE) && inst.RA() != 0 && a && (!indexed || (b && !UpdatesBase(info))))
    {
      const s32 displacement = indexed ? b->second : DisplacementOf(info, inst);
      const std::pair<int, int> registers =
          indexed ? std::pair{std::min(a->first, b->first), std::max(a->first, b->first)}
                  : std::pair{a->first, LoopBase::NO_INDEX};
      Accesses& accesses = found_off[registers];
      accesses.places.emplace_back(slot.op.address, a->second + displacement);
      accesses.stores |= info.IsStore();
    }
    const Values held = values;
    for (const int index : WrittenBy(slot))
    {
      if (index < int(values.size()))
        values[index] = skipped[place] ? std::nullopt : ValueWritten(slot, index, held);
    }
  }
  before.push_back(values);

  // A register that ends the round as itself plus a constant steps by that constant.
  LoopWindow found;
  for (const auto& [registers, accesses] : found_off)
  {
    const auto [base, index] = registers;
    const std::optional<s32> first_step = MovedFromHead(values, base);
    const std::optional<s32> second_step = MovedFromHead(values, index);
    if (!first_step || !second_step)
      continue;
    LoopBase loop_base{base, index, 0, 0, *first_step + *second_step, accesses.stores, {}};
    const auto displacements = accesses.places | std::views::values;
    loop_base.lowest = std::ranges::min(displacements);
    loop_base.highest = std::ranges::max(displacements);
    for (size_t place = 0; place < round.size(); ++place)
    {
      const std::optional<s32> first = MovedFromHead(before[place], base);
      const std::optional<s32> second = MovedFromHead(before[place], index);
      if (first && second)
        loop_base.moved_before[round[place].op.address] = *first + *second;
    }
    found.bases.push_back(std::move(loop_base));
    for (const u32 address : accesses.places | std::views::keys)
      found.accesses.insert(address);
  }
  return found;
}
}  // namespace ChunkGen
