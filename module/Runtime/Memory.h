// The loads and stores of generated code. Nearly all go to cached MEM1, and cost one comparison.

#pragma once

#include <type_traits>

#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

// A loaded value, as wide as the register that it is for.
template <typename T>
using Widened = std::conditional_t<sizeof(T) == sizeof(u64), u64, u32>;

#pragma GCC visibility push(hidden)

// A run of accesses off one base register that spans no more than this from its lowest address
// to its highest is tested by one comparison.
constexpr u32 SHORT_RUN_SPAN = 64;

// Where accesses of one kind need no further thought.
struct WindowLimits
{
  // The offset into MEM1 below which an access of any size lies.
  u64 limit;
  // The address, taken as a signed number, below which the lowest address of a short run lies for
  // its accesses all to lie below `limit`. CACHED_MEM1_BASE is the least signed number of all, so
  // the one comparison also finds an address below MEM1.
  s32 short_run_end;
};

// The window of stores is shut while a journal is kept or a reservation is held.
struct RamWindow
{
  WindowLimits loads;
  WindowLimits stores;
};

// What the window is made of, but for the journal. The host changes these only where it writes the
// block, before a run of dispatches, and then calls the record's block hook; the module's own
// routines that change them make the window anew themselves. A new journal makes it anew from the
// inputs that it was last made of.
struct WindowInputs
{
  bool operator==(const WindowInputs&) const = default;

  const u8* mem1_base = nullptr;
  u32 mem1_size = 0;
  bool holds_reservation = false;
};

extern RamWindow ram_window;
// Those of the window that is open; before the first, those of none.
extern WindowInputs window_inputs;
extern MemWriteJournalFn mem_write_journal;
extern void* mem_write_journal_ctx;

// To be called whenever the block's RAM or reservation may have changed.
void UpdateRamWindow(const CPUState& s);
void SetMemWriteJournal(MemWriteJournalFn callback, void* context);

// These take every address: the uncached mirrors, EXRAM, and all that is the host's to deal with.
template <typename T>
Widened<T> LoadOutsideWindow(CPUState& s, u64 mem1_offset, u32 pc);
template <typename T>
void StoreOutsideWindow(CPUState& s, u64 mem1_offset, T value, u32 pc);

// `lmw` and `stmw`.
void ppc_load_multiple(CPUState& s, u32 first, u32 address, u32 pc);
void ppc_store_multiple(CPUState& s, u32 first, u32 address, u32 pc);

#pragma GCC visibility pop

[[gnu::always_inline]] inline WindowInputs WindowInputsOf(const CPUState& s)
{
  return {s.mem1_base, s.mem1_size, s.reserve_valid != 0};
}

// Where the block may have been written by code that did not say so, such as a dispatch hook. It
// mostly finds the inputs as the window was last made of them.
[[gnu::always_inline]] inline void RefreshRamWindow(const CPUState& s)
{
  if (WindowInputsOf(s) != window_inputs) [[unlikely]]
    UpdateRamWindow(s);
}

template <typename T>
[[gnu::always_inline]] inline T Swapped(T value)
{
  if constexpr (sizeof(T) == 1)
    return value;
  else if constexpr (sizeof(T) == 2)
    return __builtin_bswap16(value);
  else if constexpr (sizeof(T) == 4)
    return __builtin_bswap32(value);
  else
    return __builtin_bswap64(value);
}

// What generated code stores into the state block before an access leaves the window: the guest
// registers that it holds in locals alone, for a callback that may look at them. RAM in the window
// never waits for it.
struct NoWriteBack
{
  [[gnu::always_inline]] void operator()() const {}
};

// Generated code tests a run of accesses off one base register once, by the run's lowest address.
// Where one of them lies, with that address in the window: `position` bytes on from it, taken as a
// signed word. Past the test of a loop, a lookup of a table whose loop has tested the whole table
// gives the table's address and the index, and any other access that is not indexed its base
// register and displacement, which may be negative: the sum of the two lies in the window.
struct PlaceInRun
{
  u32 run_address;
  u32 position;
};

// Past the test of a loop whose rounds never write the register of a table that they look up, the
// table's host address, worked out once as the test passed, and the index, which the round has
// bounded to the table: the entry lies the index past the table.
struct PlaceInTable
{
  u8* entries;
  u32 index;
};

// The places of accesses that a test has found in the window, which have no slow path.
template <typename T>
concept InWindow = std::is_same_v<T, PlaceInRun> || std::is_same_v<T, PlaceInTable>;

[[gnu::always_inline]] inline u64 OffsetInMEM1(u32 address)
{
  return u32(address - CACHED_MEM1_BASE);
}

// `SPAN` is the distance from the lowest address of the run to its highest. A short run compares
// its address alone. The sum of a longer one's offset and span is taken in 64 bits, so that a run
// cannot wrap round to the start of RAM.
template <u32 SPAN>
[[gnu::always_inline]] inline bool IsRunInWindow(const WindowLimits& window, u32 run_address)
{
  if constexpr (SPAN <= SHORT_RUN_SPAN)
    return __builtin_expect_with_probability(s32(run_address) < window.short_run_end, true, 0.9999);
  else
    return __builtin_expect_with_probability(OffsetInMEM1(run_address) + SPAN < window.limit, true,
                                             0.9999);
}

// Accesses off `base` plus SCALE times an index that the code has shown to lie below `bound`, at
// displacements from LOWEST to LOWEST plus SPAN, lie below the base plus LOWEST plus SCALE times
// the bound plus SPAN, which is counted in 64 bits, so that no index can wrap round into RAM. A
// bound of zero counts as 2^32, as where it is one more than an index of all ones, so that it
// fails: no index lies below zero.
template <s32 LOWEST, u32 SPAN, u32 SCALE>
[[gnu::always_inline]] inline bool IsBoundedSpanInWindow(const WindowLimits& window, u32 base,
                                                         u32 bound)
{
  const u64 bounded = u64(u32(bound - 1)) + 1;
  return __builtin_expect_with_probability(
      OffsetInMEM1(base + u32(LOWEST)) + bounded * SCALE + SPAN < window.limit, true, 0.9999);
}

// Whether `offset` is SCALE times an index below `bound`.
template <u32 SCALE>
[[gnu::always_inline]] inline bool IsIndexBelow(u32 offset, u32 bound)
{
  return offset % SCALE == 0 && offset / SCALE < bound;
}

// The accesses of a counted loop off one base lie, in all the rounds that CTR allows, from the
// base's value at the head plus LOWEST in the first round to plus HIGHEST in the last, the base
// moving by STEP a round; CTR 0 counts 2^32 rounds. The first round's access at the end that the
// base moves away from is tested by its offset, which an address below MEM1 makes larger than any
// window, and the distance that the rest reach from there is added in 64 bits, so that no round
// can wrap round into RAM: one comparison where the base rises or stays, two where it falls.
template <s32 LOWEST, s32 HIGHEST, s32 STEP>
[[gnu::always_inline]] inline bool IsLoopInWindow(const WindowLimits& window, u32 base, u32 rounds)
{
  constexpr u64 SPAN = u64(s64(HIGHEST) - LOWEST);
  constexpr u64 SIZE = STEP < 0 ? u64(-s64(STEP)) : u64(STEP);
  const u64 reach = SPAN + SIZE * u32(rounds - 1);
  if constexpr (STEP >= 0)
  {
    return OffsetInMEM1(base + u32(LOWEST)) + reach < window.limit;
  }
  else
  {
    const u64 top = OffsetInMEM1(base + u32(HIGHEST));
    return top < window.limit && top >= reach;
  }
}

// The same where the base moves by STEP plus `stride`, a register that the loop leaves alone, taken
// as a signed word. A reach that overflows 64 bits lies beyond any window.
template <s32 LOWEST, s32 HIGHEST, s32 STEP>
[[gnu::always_inline]] inline bool IsLoopInWindowByStride(const WindowLimits& window, u32 base,
                                                          u32 stride, u32 rounds)
{
  constexpr u64 SPAN = u64(s64(HIGHEST) - LOWEST);
  const s64 step = s64(s32(stride)) + STEP;
  const u64 size = step < 0 ? u64(-step) : u64(step);
  u64 reach;
  if (__builtin_mul_overflow(size, u64(u32(rounds - 1)), &reach) ||
      __builtin_add_overflow(reach, SPAN, &reach))
    return false;
  if (step >= 0)
  {
    u64 end;
    return !__builtin_add_overflow(OffsetInMEM1(base + u32(LOWEST)), reach, &end) &&
           end < window.limit;
  }
  const u64 top = OffsetInMEM1(base + u32(HIGHEST));
  return top < window.limit && top >= reach;
}

// A span of MEM1 by offsets, from the lowest to past the highest: the words that a nest takes once
// at its head, which are in the window, as the copy past the test needs of them, or where a base's
// accesses lie over all the rounds of a nest.
struct WordSpan
{
  u64 start;
  u64 end;
};

// The widest access that one instruction of a window makes off its displacement.
inline constexpr u64 WIDEST_ACCESS = 8;

// Where the accesses of a loop inside another off one base lie over all their rounds: in the outer
// loop's first round, the inner loop's accesses lie from `base` plus LOWEST to `base` plus HIGHEST
// in its first round, and move by INNER_STEP a round for `inner_rounds` rounds; each outer round
// moves them all by STEP. Each access is taken as wide as the widest. Counted in 64 bits, an outer
// loop that walks down below MEM1 wraps round to a start beyond any window.
template <s32 LOWEST, s32 HIGHEST, s32 STEP, s32 INNER_STEP>
[[gnu::always_inline]] inline WordSpan ReachOfNest(u32 base, u32 rounds, u64 inner_rounds)
{
  constexpr u64 INNER_SIZE = INNER_STEP < 0 ? u64(-s64(INNER_STEP)) : u64(INNER_STEP);
  constexpr u64 SIZE = STEP < 0 ? u64(-s64(STEP)) : u64(STEP);
  const u64 inner_reach = INNER_SIZE * (inner_rounds - 1);
  const u64 outer_reach = SIZE * u32(rounds - 1);
  // The lowest address of the outer loop's first round, where the inner loop walks down.
  const u32 lowest = base + u32(LOWEST) - (INNER_STEP < 0 ? u32(inner_reach) : 0u);
  const u64 start = OffsetInMEM1(lowest) - (STEP < 0 ? outer_reach : 0);
  return {start, start + u64(s64(HIGHEST) - LOWEST) + inner_reach + outer_reach + WIDEST_ACCESS};
}

// Whether every access of a loop inside another stays in the window in all their rounds, and where
// they lie, for tests of apartness after it. A reach that overflows lies beyond any window, and so
// does an inner loop whose count is not known.
template <s32 LOWEST, s32 HIGHEST, s32 STEP, s32 INNER_STEP>
[[gnu::always_inline]] inline bool IsNestInWindowReaching(const WindowLimits& window, u32 base,
                                                          u32 rounds, u64 inner_rounds,
                                                          WordSpan& reach)
{
  reach = ReachOfNest<LOWEST, HIGHEST, STEP, INNER_STEP>(base, rounds, inner_rounds);
  if (inner_rounds == 0 || inner_rounds > (u64(1) << 32))
    return false;
  return reach.end - WIDEST_ACCESS < window.limit && (STEP >= 0 || reach.start < window.limit);
}

template <s32 LOWEST, s32 HIGHEST, s32 STEP, s32 INNER_STEP>
[[gnu::always_inline]] inline bool IsNestInWindow(const WindowLimits& window, u32 base, u32 rounds,
                                                  u64 inner_rounds)
{
  WordSpan reach;
  return IsNestInWindowReaching<LOWEST, HIGHEST, STEP, INNER_STEP>(window, base, rounds,
                                                                   inner_rounds, reach);
}

[[gnu::always_inline]] inline WordSpan Including(WordSpan span, u64 word)
{
  return {word < span.start ? word : span.start, word > span.end ? word : span.end};
}

template <typename... Addresses>
[[gnu::always_inline]] inline WordSpan SpanOfWords(u32 first, Addresses... rest)
{
  WordSpan span{OffsetInMEM1(first), OffsetInMEM1(first)};
  ((span = Including(span, OffsetInMEM1(rest))), ...);
  span.end += sizeof(u32);
  return span;
}

// Whether the words lie clear of accesses from `start` to `start` plus `span`, each access taken as
// wide as the widest.
[[gnu::always_inline]] inline bool IsApartFromSpan(WordSpan words, u64 start, u64 span)
{
  return words.end <= start || words.start >= start + span + WIDEST_ACCESS;
}

// The tests above of a loop's or a nest's stores, which also show the words apart from every one of
// them, over the same rounds: the window's test has kept the reach from wrapping round.
template <s32 LOWEST, s32 HIGHEST, s32 STEP>
[[gnu::always_inline]] inline bool IsLoopInWindowApart(const WindowLimits& window, u32 base,
                                                       u32 rounds, WordSpan words)
{
  constexpr u64 SIZE = STEP < 0 ? u64(-s64(STEP)) : u64(STEP);
  const u64 moved = SIZE * u32(rounds - 1);
  const u64 start = OffsetInMEM1(base + u32(LOWEST)) - (STEP < 0 ? moved : 0);
  return IsLoopInWindow<LOWEST, HIGHEST, STEP>(window, base, rounds) &&
         IsApartFromSpan(words, start, u64(s64(HIGHEST) - LOWEST) + moved);
}

// IsLoopInWindow, which also gives where the accesses lie over all the rounds, each taken as wide
// as the widest, for tests of apartness after it.
template <s32 LOWEST, s32 HIGHEST, s32 STEP>
[[gnu::always_inline]] inline bool IsLoopInWindowReaching(const WindowLimits& window, u32 base,
                                                          u32 rounds, WordSpan& reach)
{
  constexpr u64 SIZE = STEP < 0 ? u64(-s64(STEP)) : u64(STEP);
  const u64 moved = u64(s64(HIGHEST) - LOWEST) + SIZE * u32(rounds - 1);
  if constexpr (STEP >= 0)
  {
    const u64 start = OffsetInMEM1(base + u32(LOWEST));
    reach = {start, start + moved + WIDEST_ACCESS};
    return start + moved < window.limit;
  }
  else
  {
    const u64 top = OffsetInMEM1(base + u32(HIGHEST));
    reach = {top - moved, top + WIDEST_ACCESS};
    return top < window.limit && top >= moved;
  }
}

// Whether two spans of MEM1 share no byte.
[[gnu::always_inline]] inline bool AreApart(WordSpan first, WordSpan second)
{
  return first.end <= second.start || second.end <= first.start;
}

template <s32 LOWEST, s32 HIGHEST, s32 STEP, s32 INNER_STEP>
[[gnu::always_inline]] inline bool IsNestInWindowApart(const WindowLimits& window, u32 base,
                                                       u32 rounds, u64 inner_rounds, WordSpan words)
{
  WordSpan reach;
  return IsNestInWindowReaching<LOWEST, HIGHEST, STEP, INNER_STEP>(window, base, rounds,
                                                                   inner_rounds, reach) &&
         AreApart(words, reach);
}

// What a count of CTR at a loop's head allows: a count of zero wraps round.
[[gnu::always_inline]] inline u64 RoundsOfCTR(u32 ctr)
{
  return u64(u32(ctr - 1)) + 1;
}

// How a loop closed by a comparison goes on: while the value compared stands in this relation to
// the bound.
enum class LoopGoesOn
{
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
  NotEqual,
};

// The rounds of a loop that goes on while a value, `first` in its first round and moving by a step
// a round, taken as a signed word, stands in GOES_ON to `bound` (compared as signed words or as
// unsigned ones): from 1, where the first round leaves, to 2^32. 0 where the value would wrap round
// before it left, so that the loop might never leave, and where the step, which a register may
// hold, moves it away from the bound or not at all. Taken in 64 bits.
template <LoopGoesOn GOES_ON, bool SIGNED>
[[gnu::always_inline]] inline u64 RoundsOfLoopByStride(u32 first, u32 bound, u32 step_word)
{
  const s64 step = s32(step_word);
  if constexpr (GOES_ON == LoopGoesOn::NotEqual)
  {
    // Where the distance is a multiple of the step, the value meets the bound after that many
    // steps and no sooner: a sooner meeting would be a smaller multiple of the step that is the
    // same distance. Where not, it meets it only after wrapping round, if ever.
    if (step == 0)
      return 0;
    const u32 size = u32(step < 0 ? -step : step);
    const u32 distance = step < 0 ? first - bound : bound - first;
    return distance % size != 0 ? 0 : u64(distance / size) + 1;
  }
  else
  {
    constexpr bool RISES = GOES_ON == LoopGoesOn::Less || GOES_ON == LoopGoesOn::LessOrEqual;
    if (RISES ? step <= 0 : step >= 0)
      return 0;
    constexpr s64 LOWEST = SIGNED ? INT32_MIN : 0;
    constexpr s64 HIGHEST = SIGNED ? INT32_MAX : UINT32_MAX;
    const s64 value = SIGNED ? s64(s32(first)) : s64(first);
    const s64 limit = SIGNED ? s64(s32(bound)) : s64(bound);
    // How far the value has to go, and how far it may go without leaving.
    const s64 distance = RISES ? limit - value : value - limit;
    const s64 size = RISES ? step : -step;
    constexpr bool STRICT = GOES_ON == LoopGoesOn::Less || GOES_ON == LoopGoesOn::Greater;
    if (STRICT ? distance <= 0 : distance < 0)
      return 1;
    const s64 more = STRICT ? (distance + size - 1) / size : distance / size + 1;
    const s64 last = value + more * step;
    return last < LOWEST || last > HIGHEST ? 0 : u64(more) + 1;
  }
}

// The same by a constant step that ends the loop.
template <LoopGoesOn GOES_ON, bool SIGNED, s32 STEP>
[[gnu::always_inline]] inline u64 RoundsOfLoop(u32 first, u32 bound)
{
  static_assert(GOES_ON == LoopGoesOn::NotEqual                                     ? STEP != 0
                : GOES_ON == LoopGoesOn::Less || GOES_ON == LoopGoesOn::LessOrEqual ? STEP > 0
                                                                                    : STEP < 0);
  return RoundsOfLoopByStride<GOES_ON, SIGNED>(first, bound, u32(STEP));
}

template <typename T>
[[gnu::always_inline]] inline Widened<T> LoadFromWindow(const u8* ram, u64 offset)
{
  T value;
  __builtin_memcpy(&value, ram + offset, sizeof(T));
  return Swapped(value);
}

template <typename T>
[[gnu::always_inline]] inline void StoreIntoWindow(u8* ram, u64 offset,
                                                   std::type_identity_t<T> value)
{
  const T swapped = Swapped(value);
  __builtin_memcpy(ram + offset, &swapped, sizeof(T));
}

// `ram` is the block's mem1_base, which the caller keeps in a register.
template <typename T, typename WriteBack = NoWriteBack>
[[gnu::always_inline]] inline Widened<T>
Load(CPUState& s, const u8* ram, u32 address, u32 pc,
     WriteBack write_back = {}) requires(!InWindow<WriteBack>)
{
  const u64 offset = OffsetInMEM1(address);
  if (__builtin_expect_with_probability(offset >= ram_window.loads.limit, true, 0.0001))
  {
    write_back();
    return LoadOutsideWindow<T>(s, offset, pc);
  }
  return LoadFromWindow<T>(ram, offset);
}

// Not for a place that a test has found in the window, which has an overload of its own.
template <typename T, typename WriteBack = NoWriteBack>
[[gnu::always_inline]] inline void Store(CPUState& s, u8* ram, u32 address,
                                         std::type_identity_t<T> value, u32 pc,
                                         WriteBack write_back = {}) requires(!InWindow<WriteBack>)
{
  const u64 offset = OffsetInMEM1(address);
  if (__builtin_expect_with_probability(offset >= ram_window.stores.limit, true, 0.0001))
  {
    write_back();
    return StoreOutsideWindow<T>(s, offset, value, pc);
  }
  StoreIntoWindow<T>(ram, offset, value);
}

// Where a place in a run lies in the host's memory. Once the window's test has passed, the place
// lies in MEM1, so its offset is the address widened less the base plus the position, which the
// host folds into the access as a displacement: the access waits for the address alone, not also
// for the offset that the test compares. The base of an access past a loop's test may lie a
// displacement short of MEM1, so the offset is summed before it is added to `ram`.
template <typename Byte>
[[gnu::always_inline]] inline Byte* HostAddressOf(Byte* ram, PlaceInRun place)
{
  return ram + (s64(place.run_address) - s64(CACHED_MEM1_BASE) + s32(place.position));
}

template <typename Byte>
[[gnu::always_inline]] inline Byte* HostAddressOf(Byte*, PlaceInTable place)
{
  return place.entries + place.index;
}

// The host address of a table that lies in the window. The host compiler would fold the sum back
// into each lookup, where an address takes no third register, and so work it out again in every
// round: it sees the address as it is, not how it was made.
[[gnu::always_inline]] inline u8* TableInWindow(u8* ram, u32 table)
{
  u8* entries = ram + (s64(table) - s64(CACHED_MEM1_BASE));
  asm("" : "+r"(entries));
  return entries;
}

template <typename T, InWindow Place>
[[gnu::always_inline]] inline Widened<T> Load(CPUState&, const u8* ram, u32, u32, Place place)
{
  T value;
  __builtin_memcpy(&value, HostAddressOf(ram, place), sizeof(T));
  return Swapped(value);
}

template <typename T, InWindow Place>
[[gnu::always_inline]] inline void Store(CPUState&, u8* ram, u32, std::type_identity_t<T> value,
                                         u32, Place place)
{
  const T swapped = Swapped(value);
  __builtin_memcpy(HostAddressOf(ram, place), &swapped, sizeof(T));
}
