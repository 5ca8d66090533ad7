// Runs of floating-point arithmetic that generated code tests once, by the host's exception flags,
// rather than at each operation. A run is straight code: it starts at an arithmetic instruction and
// ends at its last, with nothing between but more arithmetic, moves of floating-point registers,
// and integer instructions that neither reach the state block nor have a slow path, which go first.
// A run that fails its test starts again from the registers as they were, and so must not hold
// anything that cannot be done twice or that somebody may see half done.

#pragma once

#include <span>
#include <string>
#include <vector>

#include "Passes/FloatRegisters.h"

namespace ChunkGen
{
enum class RunRole
{
  // Ends a run.
  None,
  Arithmetic,
  Move,
  // Leaves floating point alone, and is written before the run.
  Bystander,
};

RunRole RoleInFloatRun(const Slot& slot);

// The halves of its registers that an arithmetic instruction or a move of a run reads, without the
// target that it reads only for the half that it keeps.
FloatHalves HalvesReadInRun(const Slot& slot);

struct FloatRun
{
  // The first instruction, and the address after the last.
  u32 first = 0;
  u32 end = 0;
  // Tested on the way in: the halves that the run reads before it writes them.
  FloatHalves operands;
  // What the run puts back before it starts again.
  FloatHalves written;
  // The register of the last result, whose class goes into FPRF, as a single's where it is one.
  int last_target = 0;
  bool last_is_single = false;
  // A scalar product clears FI and FR.
  bool multiplies = false;
  // A fused operation needs the host's FMA.
  bool fuses = false;
  // Single-precision results are the host's only in the IEEE mode: the non-IEEE one flushes what
  // lies below the normal singles by a rule of its own.
  bool rounds_to_single = false;
};

// `is_label` says where the code may come in, which only the first instruction of a run may be.
template <typename IsLabel>
std::vector<FloatRun> FindFloatRuns(std::span<const Slot> slots, const IsLabel& is_label);

// The text of an arithmetic instruction without its test, as `PlainAdd(fr(fd), fr(fa), fr(fb))`
// for `FastAdd(s, fpscr, fr(fd), fr(fa), fr(fb))`, or a move's as it is.
std::string PlainText(const Slot& slot);

namespace Detail
{
// The run that begins at `from`, which is arithmetic, and its length in instructions.
FloatRun RunFrom(std::span<const Slot> slots, size_t from, size_t length);
}  // namespace Detail

template <typename IsLabel>
std::vector<FloatRun> FindFloatRuns(std::span<const Slot> slots, const IsLabel& is_label)
{
  // Fewer would pay for the test without saving one.
  constexpr size_t LEAST_ARITHMETIC = 2;
  std::vector<FloatRun> runs;
  for (size_t from = 0; from < slots.size();)
  {
    if (RoleInFloatRun(slots[from]) != RunRole::Arithmetic)
    {
      ++from;
      continue;
    }
    size_t arithmetic = 1;
    size_t length = 1;
    for (size_t next = from + 1; next < slots.size(); ++next)
    {
      const RunRole role = RoleInFloatRun(slots[next]);
      if (role == RunRole::None || is_label(slots[next]))
        break;
      if (role == RunRole::Arithmetic)
      {
        ++arithmetic;
        length = next - from + 1;
      }
    }
    if (arithmetic >= LEAST_ARITHMETIC)
      runs.push_back(Detail::RunFrom(slots, from, length));
    from += length;
  }
  return runs;
}
}  // namespace ChunkGen
