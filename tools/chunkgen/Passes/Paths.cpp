#include "Passes/Paths.h"

#include <algorithm>
#include <ranges>
#include <set>

#include "Operands.h"
#include "Passes/FloatSingles.h"
#include "Passes/Kernels.h"

namespace ChunkGen
{
namespace
{
// Where the walk stands: whether a path comes here, and what holds on it.
struct Walk
{
  bool is_reached = false;
  bool is_fpu_tested = false;
  u32 cycles = 0;
  FloatHalves singles = {};
  FloatRegisters floats_in_locals = {};
  Registers in_locals = {};
  FloatHalves floats_owed = {};
};

// What an instruction does to the registers in locals: it reads what it needs, and what it writes
// is there after it, but for what a routine writes in the block, or a move to XER that the
// function does not hold back. A move to CTR sets the local as well as the block.
Registers InLocalsAfter(const Slot& slot, Registers in_locals, Registers held_back)
{
  const GekkoOPInfo& info = *slot.op.info;
  in_locals |= Registers::FromMask(slot.op.gprs_read.Mask());
  in_locals.Set(CA, in_locals[CA] || NamesCarry(slot, FL_READS_CA));
  if (slot.operation.kind == Operation::Kind::Result)
    in_locals.Set(int(info.Has(FL_WRITES_D) ? slot.op.inst.RD() : slot.op.inst.RA()));
  if (slot.operation.kind == Operation::Kind::Action)
    in_locals &= ~Registers::FromMask(slot.op.gprs_written.Mask());
  in_locals.Set(CA, in_locals[CA] || NamesCarry(slot, FL_WRITES_CA));
  constexpr std::pair<int, u32> MOVED[] = {{CTR, SPR_CTR}, {CA, SPR_XER}};
  for (const auto& [index, spr] : MOVED)
  {
    if (slot.op.Id() == OpId::mtspr && slot.op.inst.SPR() == spr && !held_back[index])
      in_locals.Set(index, index == CTR);
  }
  if (UpdatesBase(info))
    in_locals.Set(int(slot.op.inst.RA()));
  return in_locals;
}
}  // namespace

Registers WindowTestReads(const LoopWindow& window)
{
  Registers compared;
  for (const LoopBase& base : window.bases)
  {
    compared.Set(base.base);
    if (base.index != LoopBase::NO_INDEX)
      compared.Set(base.index);
    if (base.stride != LoopBase::NO_STRIDE)
      compared.Set(base.stride);
    if (base.less != LoopBase::NO_INDEX)
      compared.Set(base.less);
  }
  for (const NestedBase& base : window.nested)
  {
    for (const Affine* value : {&base.head, &base.counted})
    {
      for (const int index : value->factors | std::views::keys)
        compared.Set(index);
    }
    if (base.bound)
    {
      for (const int index : base.bound->factors | std::views::keys)
        compared.Set(index);
    }
  }
  if (window.count)
  {
    compared.Set(window.count->index);
    if (window.count->bound != LoopCount::CONSTANT_BOUND)
      compared.Set(window.count->bound);
    if (window.count->stride != LoopBase::NO_STRIDE)
      compared.Set(window.count->stride);
  }
  else if (window.least_round_cycles == 0)
  {
    compared.Set(CTR);
  }
  return compared;
}

Paths FindPaths(const ChunkFlow& flow, const Places& places, const RegisterResidency& residency,
                const std::map<u32, LoopWindow>& chunk_windows)
{
  const StaticRecompRange scope = places.scope;
  Paths paths;
  paths.m_scope = scope;
  paths.m_points.resize(scope.Size() / sizeof(u32));

  // A kernel's way in, which goes where the chunk has come in, falls into its first instruction.
  // A path that begins at a place where ways meet knows the singles that every way leaves there.
  // A kernel has all its floating-point registers in locals from its start.
  const FloatSingles singles = FindFloatSingles(flow, places);
  const FloatRegisters kernel_floats =
      places.is_kernel ? FloatsOf(flow.GetSlots(scope)) : FloatRegisters{};
  // A kernel has all its registers in locals from its start too. A way to a place reads what the
  // place holds, and the chunk's way into a kernel's place what the kernel has; the place itself
  // reads what it holds past the jump table's way in, and the head of a chunk's loop what its
  // window test compares, in the first copy.
  const Registers kernel_registers = residency.KernelRegisters();
  const Registers held_back = places.is_kernel ? residency.HeldBack() : Registers{};
  bool in_tested_copy = false;
  // Who looks at the block where, which in the tested copy of a chunk's loop knows its window.
  const RegisterResidency* sights = &residency;
  Walk walk{places.is_kernel};
  walk.in_locals = kernel_registers;
  // The places that a branch of the function may come to, or a call come back to, from where it
  // has counted its cycles already.
  std::set<u32> branched_to;
  for (const Slot& slot : flow.GetSlots(scope))
  {
    if (slot.IsDirectBranch() && scope.Contains(slot.op.branch_target))
      branched_to.insert(slot.op.branch_target);
    if (slot.IsCall())
      branched_to.insert(slot.Next());
  }
  const auto is_only_fallen_into = [&](const Slot& slot) {
    return slot.in_kernel == places.is_kernel && !places.IsLoopHead(slot) &&
           !places.IsListed(slot) && !branched_to.contains(slot.op.address);
  };
  const auto way_to = [&](const Slot& target) {
    Registers way = walk.in_locals | sights->HeldAt(target);
    if (places.is_kernel && places.IsEntry(target))
      way |= kernel_registers;
    return way;
  };
  const auto come_to = [&](const Slot& slot) {
    Paths::Point& point = paths.At(slot);
    const bool falls_in = walk.is_reached;
    Registers at_label;
    if (places.IsEntry(slot))
    {
      point.cycles_brought = falls_in && is_only_fallen_into(slot) ? walk.cycles : 0;
      walk = {true, places.fpu_tested_at_call, point.cycles_brought, {}, kernel_floats};
      at_label = kernel_registers;
    }
    else if (point.is_targeted)
    {
      at_label = point.targeted_registers & (falls_in ? way_to(slot) : ~Registers{});
      // An indirect branch goes to a place on its list, and the chunk calls a kernel at each of
      // its entries, having counted all that they have spent.
      const bool takes_fewest = slot.in_kernel == places.is_kernel && !places.IsListed(slot);
      point.cycles_brought =
          takes_fewest ? std::min(point.targeted_cycles, falls_in ? walk.cycles : Paths::NO_CYCLES)
                       : 0;
      walk = {true,
              point.targeted_tested && (!falls_in || walk.is_fpu_tested),
              point.cycles_brought,
              {},
              point.targeted_floats & (falls_in ? walk.floats_in_locals : ~FloatRegisters{})};
    }
    else
    {
      return;
    }
    walk.singles = singles.At(slot.op.address);
    point.begins = true;
    walk.in_locals = at_label;
    if (sights->IsComePastWayIn(slot))
      walk.in_locals |= sights->HeldAt(slot);
    const auto window = chunk_windows.find(slot.op.address);
    if (!in_tested_copy && window != chunk_windows.end() && places.IsLoopHead(slot))
      walk.in_locals |= WindowTestReads(window->second);
    (in_tested_copy ? paths.m_tested_copy[slot.op.address] : point.registers).at_label = at_label;
  };
  const auto note = [&](const Slot& slot) {
    Paths::Point& point = paths.At(slot);
    point.is_reached = true;
    point.is_fpu_tested = walk.is_fpu_tested;
    point.cycles = walk.cycles;
    point.singles = walk.singles;
    point.floats_in_locals = walk.floats_in_locals;
    Paths::InLocals& registers =
        in_tested_copy ? paths.m_tested_copy[slot.op.address] : point.registers;
    registers.before = walk.in_locals;
    registers.floats_owed = walk.floats_owed;
  };
  const auto note_after = [&](const Slot& slot) {
    (in_tested_copy ? paths.m_tested_copy[slot.op.address] : paths.At(slot).registers).after =
        walk.in_locals;
  };
  // A chunk writes a floating-point register to the block where somebody may look before it is
  // written again, and otherwise owes it to the block until the code stores what it owes: before
  // a routine that may leave, an access with no slow path of its own, or past the branch that
  // closes a round. A kernel owes nothing: it holds back what it writes.
  const auto owe_floats = [&](const Slot& slot) {
    if (places.is_kernel || !ReachesFloatsInLocals(slot))
      return;
    walk.floats_owed |= HalvesWrittenBy(slot);
    const std::span<const Slot> after = flow.GetSlots({slot.Next(), scope.end});
    const auto look_at = [&](const Slot& next) {
      constexpr Look LOOKS[] = {Look::None, Look::SlowPaths, Look::StateBlock};
      return LOOKS[size_t(sights->SightAt(next, {false, in_tested_copy}))];
    };
    Paths::InLocals& registers =
        in_tested_copy ? paths.m_tested_copy[slot.op.address] : paths.At(slot).registers;
    for (const int index : FloatsWrittenBy(slot))
    {
      if (BlockSeesFloatWrite(after, index, look_at) != Look::StateBlock)
        continue;
      FloatRegisters one;
      one.Set(index);
      registers.floats_put |= walk.floats_owed & one;
      walk.floats_owed = walk.floats_owed & ~one;
      registers.floats_seen.Set(index);
    }
    registers.floats_owed_after = walk.floats_owed;
  };

  const auto lead_to = [&](u32 target) {
    Paths::Point& point = paths.At(flow.At(target));
    point.targeted_registers &= way_to(flow.At(target));
    point.targeted_floats &= walk.floats_in_locals;
    point.targeted_cycles = std::min(point.targeted_cycles, walk.cycles);
    point.is_targeted = true;
    point.targeted_tested &= walk.is_fpu_tested;
  };
  const auto step = [&](const Slot& slot) {
    come_to(slot);
    if (!walk.is_reached)
      return;
    // The interpreter counts what it runs for the chunk.
    if (slot.operation.kind == Operation::Kind::Untranslated)
    {
      note(slot);
      walk = {};
      return;
    }
    walk.cycles += slot.cycles;
    note(slot);
    if (slot.IsBranch())
    {
      if (slot.DecrementsCTR())
        walk.in_locals.Set(CTR);
      note_after(slot);
      if (!places.is_kernel && residency.ClosingBranchOf(slot) == &slot)
        walk.floats_owed = {};
      const u32 target = slot.op.branch_target;
      if (slot.IsDirectBranch() && scope.Contains(target) && target > slot.op.address)
        lead_to(target);
      if (!slot.IsConditional())
        walk = {};
      return;
    }
    walk.singles = SinglesAfter(slot, walk.singles);
    walk.in_locals = InLocalsAfter(slot, walk.in_locals, held_back);
    note_after(slot);
    const bool stores_all =
        slot.operation.kind == Operation::Kind::MayLeave || slot.op.info->Has(FL_LOAD_STORE);
    if (stores_all && !slot.operation.HasSlowPath())
      walk.floats_owed = {};
    owe_floats(slot);
    // A routine that takes its registers in the block leaves what it writes there, which the
    // locals take from it.
    walk.floats_in_locals |= FloatsWrittenBy(slot);
    if (ReachesFloatsInLocals(slot))
      walk.floats_in_locals |= FloatsReadBy(slot);
    if (slot.op.info->Has(FL_USES_FPU))
      walk.is_fpu_tested = true;
    if (slot.op.Id() == OpId::mtmsr)
      walk.is_fpu_tested = false;
  };
  // The copy of a chunk's loop that has passed its window test comes after the loop, on paths of
  // its own, and both copies go on past the loop's end.
  const auto go_on_at = [&](u32 address) {
    if (walk.is_reached && scope.Contains(address))
      lead_to(address);
    walk = {};
  };
  const auto walk_hoisted_loop_before = [&](u32 address) {
    const Slot& last = flow.At(address - sizeof(u32));
    if (!last.IsDirectBranch() || last.IsCall())
      return;
    const auto window = chunk_windows.find(last.op.branch_target);
    if (window == chunk_windows.end() || flow.At(window->first).loop_end != address)
      return;
    paths.m_hoisted_loops.emplace(address, window->first);
    go_on_at(address);
    const RegisterResidency tested(flow, places, residency.Runs(), window->second, window->first);
    sights = &tested;
    in_tested_copy = true;
    for (u32 inside = window->first; inside < address; inside += sizeof(u32))
      step(flow.At(inside));
    in_tested_copy = false;
    sights = &residency;
    go_on_at(address);
  };

  for (u32 address = scope.start; address < scope.end;)
  {
    if (address != scope.start)
      walk_hoisted_loop_before(address);
    const Slot& slot = flow.At(address);
    if (places.IsKernelCall(slot))
    {
      // Each way into the kernel calls it, and those that it returns from go on anew where it
      // has left: after it, or at a place beyond, as a branch forward goes there.
      bool is_called = false;
      for (const u32 entry : KernelEntries(flow, slot))
      {
        come_to(flow.At(entry));
        if (!walk.is_reached)
          continue;
        note(flow.At(entry));
        walk = {};
        is_called = true;
      }
      bool ends_after = false;
      for (const u32 exit : KernelExits(flow, slot))
      {
        walk = {is_called};
        if (exit == slot.kernel_end)
          ends_after = true;
        else if (is_called)
          lead_to(exit);
      }
      walk = {is_called && ends_after};
      address = slot.kernel_end;
      continue;
    }
    step(slot);
    address = slot.Next();
  }
  walk_hoisted_loop_before(scope.end);
  return paths;
}
}  // namespace ChunkGen
