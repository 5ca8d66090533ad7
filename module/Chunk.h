// All that a generated source file needs: the runtime routines, and the rules by which chunks are
// entered, call each other and give control back.

#pragma once

#include "Runtime/Conversion.h"
#include "Runtime/FloatFast.h"
#include "Runtime/FloatRuns.h"
#include "Runtime/Integer.h"
#include "Runtime/Memory.h"
#include "Runtime/SlowPaths.h"
#include "Runtime/System.h"

// Runs the guest code at pc, and returns with the next guest address there.
using ChunkFunction = void(CPUState& s);

constexpr s64 CYCLE_BUDGET = 4096;
constexpr u32 MAX_GUEST_CALL_DEPTH = 128;

#pragma GCC visibility push(hidden)

extern u32 guest_call_depth;

// Runs a chunk's instructions one by one, from pc to the next branch. This is the way into a chunk
// at the addresses where its compiled code has registers in flight. It does nothing for any pc that
// is not among the `count` words from `start`.
void StepToBranch(CPUState& s, u32 start, const u32* words, u32 count);

#pragma GCC visibility pop

// A misaligned address has a huge slot number.
INLINE u32 SlotOf(u32 pc, u32 start)
{
  return RotateLeft(pc - start, 30);
}

// Generated code counts down what is left of the budget, s.cycles + BUDGET_BIAS, which turns
// negative as the cycles reach -CYCLE_BUDGET: the subtraction that counts them tells by its sign
// whether the budget is spent, with no comparison.
constexpr s64 BUDGET_BIAS = CYCLE_BUDGET - 1;

INLINE bool IsBudgetSpent(s64 budget)
{
  return __builtin_expect_with_probability(budget < 0, true, 0.001);
}

// A CTR of 0 at the start of a round leaves 2^32 rounds to run.
INLINE s64 RoundsLeft(u32 ctr)
{
  return s64(u32(ctr - 1)) + 1;
}

// A counted loop whose rounds cost the same takes the cycles of all the rounds that it may run
// with no budget test when it starts them, and counts those down in CTR. Where the budget runs out
// before CTR does, they are the rounds up to the one whose cycles spend it, and the others are put
// aside, to go back into CTR where the count stops.
INLINE u32 PutAsideRoundsPastBudget(s64& budget, u32& ctr, u32 cost)
{
  const s64 after_first = s64(u32(ctr - 1)) * s64(cost);
  if (__builtin_expect(after_first <= budget, true))
  {
    budget -= after_first + s64(cost);
    return 0;
  }
  const u32 allowed = budget < 0 ? 1 : u32(u64(budget) / cost) + 1;
  const u32 aside = ctr - allowed;
  budget -= s64(allowed) * s64(cost);
  ctr = allowed;
  return aside;
}

// The rounds of a counted loop, from its head, that go back to it rather than leave: each leaves
// CTR above zero and the budget unspent after its own `cost`. A CTR of 0 leaves 2^32 - 1 of them
// to the count.
INLINE u32 RoundsGoingBack(s64 budget, u32 ctr, u32 cost)
{
  const u32 by_count = u32(ctr - 1);
  if (__builtin_expect(s64(by_count) * s64(cost) <= budget, true))
    return by_count;
  return budget < 0 ? 0 : u32(u64(budget) / cost);
}

// What such a loop's round finds of the budget where it starts: what the count of CTR has left
// behind it, and the cycles of the rounds still to come, this one included.
INLINE s64 BudgetOfRounds(s64 budget, u32 ctr, u32 cost)
{
  return budget + RoundsLeft(ctr) * s64(cost);
}

// A loop that no register counts runs, from where its test is made, no more rounds than the budget
// leaves time for, where each way back to its head takes at least `least` cycles: the round that
// the test is made in, which may have begun before and take less, and one more for each `least`
// cycles that the budget holds. So many that no window holds them are 2^32, as CTR 0 counts.
INLINE u32 RoundsWithinBudget(s64 budget, u32 least)
{
  const u64 rounds = budget < 0 ? 2 : u64(budget) / least + 2;
  return rounds > UINT32_MAX ? 0 : u32(rounds);
}

INLINE bool IsFPUDisabled(const CPUState& s)
{
  return __builtin_expect_with_probability((s.msr & MSR_FP) == 0, true, 0.0001);
}

// Whether a half in the state block holds a single, widened, which a kernel that the chunk comes
// back into may take as such where its own ways leave one.
INLINE bool HoldsSingle(u64 half)
{
  return BitsOf(double(float(AsDouble(half)))) == half;
}

// A guest call into another chunk. True when it has come back to the return address.
INLINE bool CallChunk(CPUState& s, ChunkFunction* chunk, u32 target, u32 return_address)
{
  const u64 pc_and_lr = u64{return_address} << 32 | target;
  __builtin_memcpy(reinterpret_cast<u8*>(&s) + offsetof(CPUState, pc), &pc_and_lr, sizeof(u64));
  if (guest_call_depth >= MAX_GUEST_CALL_DEPTH) [[unlikely]]
    return false;

  ++guest_call_depth;
  chunk(s);
  --guest_call_depth;
  return __builtin_expect(s.pc == return_address, true);
}
