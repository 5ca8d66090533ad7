// A state of the GPU's transform and pixel pipelines, drawn from a seed: lighting, texgens, TEV,
// indirect texturing, alpha test, depth, fog and blending. A seed gives the same state on all
// hosts.
//
// What makes a scene is left to the test: vertex formats, the position matrix at row 0, projection,
// viewport, scissor, and the textures with their coordinate scales.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"
#include "Support/GpuCommands.h"

namespace Support
{
struct RandomGXState
{
  enum class Range
  {
    // Only states that the hardware defines and that all renderers are meant to draw alike.
    Comparable,
    // Also undefined field values, which raise assertion reports.
    Anything,
  };

  struct RegisterWrite
  {
    u32 address;
    u32 value;
  };

  static RandomGXState Make(u32 seed, Range range = Range::Comparable);

  GpuCommands Commands() const;
  // Straight into bpmem and xfmem, for tests that run no GPU.
  void StoreInRegisters() const;

  std::vector<RegisterWrite> bp;
  std::vector<RegisterWrite> xf;
  // The VB_HAS_ flags of the vertices that suit the state. Comparable ones have no matrix indices.
  u32 components = 0;
};
}  // namespace Support
