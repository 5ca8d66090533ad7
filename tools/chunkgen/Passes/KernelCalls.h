// What a chunk tests where it comes into one of its kernels, before it calls it. The kernel takes
// MSR[FP] as tested, and the singles that its own ways bring to a place where the code comes back
// in as held, those that it holds as their words with both halves alike; where any of that fails,
// the chunk has the instructions run one by one.

#pragma once

#include <map>

#include "ChunkFlow.h"
#include "Passes/FloatRegisters.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"

namespace ChunkGen
{
struct KernelCallTests
{
  bool operator==(const KernelCallTests&) const = default;

  // Whether the kernel uses the unit and the path that comes there has not tested it.
  bool tests_fpu = false;
  // The halves that the block must hold as singles.
  FloatHalves singles;
  // The registers whose halves must be the same single, which the kernel holds as that single
  // alone.
  FloatRegisters alike;
};

// By each place where the chunk comes into a kernel.
std::map<u32, KernelCallTests> FindKernelCallTests(const ChunkFlow& flow, const Places& places,
                                                   const Paths& paths);
}  // namespace ChunkGen
