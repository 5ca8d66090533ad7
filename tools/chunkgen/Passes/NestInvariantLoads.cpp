#include "Passes/NestInvariantLoads.h"

#include <algorithm>
#include <optional>
#include <span>

namespace ChunkGen
{
namespace
{
// The widest access that one instruction of a window makes off its displacement.
constexpr s32 WIDEST_ACCESS = 8;
constexpr s32 SINGLE_BYTES = 4;

// Whether the instruction may write RAM, or reach something that may, other than through a store
// that the window covers.
bool MayWriteOutsideWindow(const Slot& slot, const LoopWindow& window)
{
  if (slot.IsCall() || slot.operation.kind == Operation::Kind::Untranslated)
    return true;
  // The cache's operations on a block may write it back, zero it or drop it.
  switch (slot.op.Id())
  {
  case OpId::dcbz:
  case OpId::dcbz_l:
  case OpId::dcbi:
  case OpId::dcbf:
  case OpId::dcbst:
    return true;
  default:
    break;
  }
  const bool accesses = slot.op.info->Has(FL_LOAD_STORE) || slot.operation.HasSlowPath();
  if (!accesses)
    return false;
  // A store that is no single access of its own width, such as stmw, writes through a routine.
  if (slot.op.info->IsStore() && !slot.operation.HasSlowPath())
    return true;
  return !window.Covers(slot.op.address);
}

bool IsPlainSingleLoad(const Slot& slot)
{
  return slot.op.Id() == OpId::lfs && slot.op.inst.RA() != 0;
}

// What the load's base holds where the round has set it to a constant before the load, in straight
// code that nothing may come into between them.
std::optional<u32> ConstantBase(std::span<const Slot> slots, size_t load)
{
  const int base = int(slots[load].op.inst.RA());
  for (size_t at = load; at-- > 0;)
  {
    const Slot& next = slots[at + 1];
    if (next.is_target || next.is_entry)
      return std::nullopt;
    const Slot& slot = slots[at];
    if (!slot.op.gprs_written[base])
      continue;
    const PowerPC::Instruction inst = slot.op.inst;
    const bool sets = (slot.op.Id() == OpId::addi || slot.op.Id() == OpId::addis) &&
                      inst.RA() == 0 && int(inst.RD()) == base;
    if (!sets)
      return std::nullopt;
    return slot.op.Id() == OpId::addis ? u32(inst.SIMM()) << 16 : u32(inst.SIMM());
  }
  return std::nullopt;
}

// A base of the window that does not move and is the base of every hoisted load, all of whose
// stores in the nest lie clear of every hoisted word: its accesses are at their displacements past
// the one value that the base holds through the nest.
bool IsApartAtGeneration(const LoopBase& store, std::span<const Slot> slots,
                         const std::vector<InvariantLoad>& loads)
{
  if (store.index != LoopBase::NO_INDEX || store.stride != LoopBase::NO_STRIDE || store.step != 0)
    return false;
  const auto is_apart = [&store, &loads](const Slot& slot) {
    const GekkoOPInfo& info = *slot.op.info;
    if (!info.IsStore() || int(slot.op.inst.RA()) != store.base)
      return true;
    if (info.Has(FL_READS_B))
      return false;
    const s64 stored = slot.op.inst.SIMM();
    return std::ranges::all_of(loads, [stored](const InvariantLoad& load) {
      return s64(load.displacement) + SINGLE_BYTES <= stored ||
             s64(load.displacement) >= stored + WIDEST_ACCESS;
    });
  };
  return std::ranges::all_of(
             loads, [&store](const InvariantLoad& load) { return load.base == store.base; }) &&
         std::ranges::all_of(slots, is_apart);
}
}  // namespace

bool NestInvariantLoads::Hoists(u32 address) const
{
  return std::ranges::any_of(
      loads, [address](const InvariantLoad& load) { return load.address == address; });
}

NestInvariantLoads FindNestInvariantLoads(const ChunkFlow& flow, StaticRecompRange nest,
                                          const LoopWindow& window)
{
  const std::span<const Slot> slots = flow.GetSlots(nest);
  u32 written = 0;
  for (const Slot& slot : slots)
  {
    if (MayWriteOutsideWindow(slot, window))
      return {};
    written |= slot.op.gprs_written.Mask();
  }
  NestInvariantLoads found;
  for (size_t at = 0; at < slots.size(); ++at)
  {
    const Slot& slot = slots[at];
    const int base = int(slot.op.inst.RA());
    if (!IsPlainSingleLoad(slot) || !window.Covers(slot.op.address))
      continue;
    const s32 displacement = s32(slot.op.inst.SIMM());
    if ((written >> base & 1) == 0)
    {
      found.loads.push_back({slot.op.address, int(slot.op.inst.RD()), base, displacement});
      continue;
    }
    if (const std::optional<u32> constant = ConstantBase(slots, at))
    {
      found.loads.push_back({slot.op.address, int(slot.op.inst.RD()), InvariantLoad::NO_BASE,
                             s32(*constant + u32(displacement))});
    }
  }
  if (found.loads.empty())
    return {};
  for (size_t at = 0; at < window.bases.size(); ++at)
  {
    const LoopBase& store = window.bases[at];
    if (!store.stores || IsApartAtGeneration(store, slots, found.loads))
      continue;
    // The test shows a word apart only from a base that moves by a constant.
    if (store.stride != LoopBase::NO_STRIDE)
      return {};
    found.stores_to_test.push_back(at);
  }
  for (size_t at = 0; at < window.nested.size(); ++at)
  {
    if (window.nested[at].stores)
      found.nested_stores_to_test.push_back(at);
  }
  return found;
}
}  // namespace ChunkGen
