/*
 * Serves the guest's loads and stores that fall outside the quick RAM window, and keeps the limits
 * of that window. UpdateRamWindow records its inputs from the CPU state and SetMemWriteJournal
 * sets the journal; both then derive the limits anew. An access outside them is looked for in
 * EXRAM, then in MEM1, and otherwise goes to the state's memory callback if there is one. The
 * limits are globals, so they go stale unless they are rebuilt when an input changes.
 */
#include "Runtime/Memory.h"

#include <algorithm>
#include <iterator>

#include "Common/Swap.h"
#include "Runtime/SlowPaths.h"

RamWindow ram_window;
WindowInputs window_inputs;
MemWriteJournalFn mem_write_journal;
void* mem_write_journal_ctx;
SlowPathFields slow_path_fields;

namespace
{
constexpr u32 UNCACHED_MIRROR = 0x4000'0000;
constexpr u32 RESERVATION_GRANULE = 32;

// Null unless all the bytes lie in the region.
u8* Locate(u8* region, u32 region_size, u32 offset, u32 size)
{
  // The sum is 64 bits wide so that it cannot wrap: offset 0xFFFFFFFE with size 4 gives
  // 0x100000002, not 2. An address below the region's base has wrapped to a large offset and fails
  // here as well.
  return region && u64{offset} + size <= region_size ? region + offset : nullptr;
}

u8* LocateInEXRAM(const CPUState& s, u32 address, u32 size)
{
  return Locate(s.exram_base, s.exram_size, (address & ~UNCACHED_MIRROR) - CACHED_EXRAM_BASE, size);
}

u8* LocateInMEM1(const CPUState& s, u32 address, u32 size)
{
  return Locate(s.mem1_base, s.mem1_size, (address & ~UNCACHED_MIRROR) - CACHED_MEM1_BASE, size);
}

void BreakReservation(CPUState& s, u32 address)
{
  // The exclusive or is below 32 only for addresses in the same granule: 0x1000 and 0x101F give
  // 0x1F, 0x101F and 0x1020 give 0x3F. An address and its uncached mirror count as one.
  if (s.reserve_valid && ((address ^ s.reserve_address) & ~UNCACHED_MIRROR) < RESERVATION_GRANULE)
  {
    s.reserve_valid = 0;
    // A held reservation closes the window to stores, so dropping it may open the window again.
    UpdateRamWindow(s);
  }
}

// A window of more than 2 GiB would reach past the top of the signed numbers: the rest of it takes
// the slow way, which finds all of RAM.
WindowLimits LimitsBelow(u64 limit)
{
  constexpr u64 SIGNED_SPAN = u64(1) << 31;
  // A limit shorter than the span gives 0, as the unsigned subtraction would wrap.
  const u64 short_run_limit =
      std::min(limit > SHORT_RUN_SPAN ? limit - SHORT_RUN_SPAN : 0, SIGNED_SPAN);
  return {limit, s32(u32(CACHED_MEM1_BASE + short_run_limit))};
}
}  // namespace

namespace
{
void MakeRamWindow()
{
  const WindowInputs& in = window_inputs;
  const bool has_ram = in.mem1_base && in.mem1_size >= sizeof(u64);
  // The limit leaves room for the widest access at any offset below it: 32 bytes of RAM give 25,
  // and 8 bytes from offset 24 end at 32.
  ram_window.loads = LimitsBelow(has_ram ? in.mem1_size - (sizeof(u64) - 1) : 0);
  // A limit of 0 sends every store the slow way, where the journal is called and the reservation
  // checked. Loads need neither and keep their window.
  ram_window.stores = mem_write_journal || in.holds_reservation ? LimitsBelow(0) : ram_window.loads;
}
}  // namespace

void UpdateRamWindow(const CPUState& s)
{
  window_inputs = WindowInputsOf(s);
  MakeRamWindow();
}

void SetMemWriteJournal(MemWriteJournalFn callback, void* context)
{
  mem_write_journal = callback;
  mem_write_journal_ctx = context;
  // Works from the inputs last recorded, as there is no CPU state at hand.
  MakeRamWindow();
}

void BuildSlowPathFields(CPUState& s)
{
  for (u32 field = 0; field < std::size(slow_path_fields.kinds); ++field)
  {
    const u32 left = slow_path_fields.left[field];
    const u32 right = slow_path_fields.right[field];
    if (slow_path_fields.kinds[field] == SlowPathFields::SIGNED)
      Compare<s32>(s, field, s32(left), s32(right));
    else if (slow_path_fields.kinds[field] == SlowPathFields::UNSIGNED)
      Compare<u32>(s, field, left, right);
    // Each comparison is built once; a second build could overwrite a field that has been set
    // since.
    slow_path_fields.kinds[field] = SlowPathFields::NONE;
  }
}

template <typename T>
Widened<T> LoadOutsideWindow(CPUState& s, u64 mem1_offset, u32 pc)
{
  TakeSlowPathFields(s);
  const u32 address = CACHED_MEM1_BASE + u32(mem1_offset);
  if (const u8* const source = LocateInEXRAM(s, address, sizeof(T)))
    return Common::ReadBigEndian<T>(source);
  if (const u8* const source = LocateInMEM1(s, address, sizeof(T)))
    return Common::ReadBigEndian<T>(source);

  // The callback finds the instruction's address in the state. A load from RAM leaves s.pc alone.
  s.pc = pc;
  return s.read_memory ? T(s.read_memory(&s, address, sizeof(T))) : 0;
}

template <typename T>
void StoreOutsideWindow(CPUState& s, u64 mem1_offset, T value, u32 pc)
{
  TakeSlowPathFields(s);
  const u32 address = CACHED_MEM1_BASE + u32(mem1_offset);
  s.pc = pc;
  if (u8* const in_exram = LocateInEXRAM(s, address, sizeof(T)))
  {
    BreakReservation(s, address);
    Common::WriteBigEndian<T>(in_exram, value);
  }
  else if (u8* const in_mem1 = LocateInMEM1(s, address, sizeof(T)))
  {
    BreakReservation(s, address);
    // Called before the write, while RAM still has the old bytes. Stores to EXRAM are not
    // reported.
    if (mem_write_journal)
      mem_write_journal(in_mem1 - s.mem1_base, sizeof(T), mem_write_journal_ctx);
    Common::WriteBigEndian<T>(in_mem1, value);
  }
  else if (s.write_memory)
  {
    s.write_memory(&s, address, value, sizeof(T));
  }
}

// The template bodies are in this source file, so other units can link only to the widths
// instantiated here.
template u32 LoadOutsideWindow<u8>(CPUState&, u64, u32);
template u32 LoadOutsideWindow<u16>(CPUState&, u64, u32);
template u32 LoadOutsideWindow<u32>(CPUState&, u64, u32);
template u64 LoadOutsideWindow<u64>(CPUState&, u64, u32);
template void StoreOutsideWindow(CPUState&, u64, u8, u32);
template void StoreOutsideWindow(CPUState&, u64, u16, u32);
template void StoreOutsideWindow(CPUState&, u64, u32, u32);
template void StoreOutsideWindow(CPUState&, u64, u64, u32);

// Runs from `first` through the last register. Each word is located by itself, so the range may
// cross from RAM to a callback.
void ppc_load_multiple(CPUState& s, u32 first, u32 address, u32 pc)
{
  const u8* const ram = s.mem1_base;
  for (u32 index = first; index < std::size(s.gpr); ++index, address += sizeof(u32))
    s.gpr[index] = Load<u32>(s, ram, address, pc);
}

void ppc_store_multiple(CPUState& s, u32 first, u32 address, u32 pc)
{
  u8* const ram = s.mem1_base;
  for (u32 index = first; index < std::size(s.gpr); ++index, address += sizeof(u32))
    Store<u32>(s, ram, address, s.gpr[index], pc);
}
