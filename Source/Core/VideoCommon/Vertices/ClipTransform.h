// Vectorised transforms of loaded vertices into clip space, for CPU culling.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Constants/ShaderConstants.h"

struct alignas(16) TransformedVertex
{
  float x, y, z, w;
};

namespace ClipTransform
{
struct Input
{
  // A vertex begins with its position, or with its matrix index and then its position.
  const u8* vertices;
  u32 stride;
  // For vertices without one.
  u32 matrix_index;
  const std::array<float4, 4>& projection;
};

using Function = void (*)(const Input& input, std::span<TransformedVertex> output);

// By whether positions have a z, then by whether vertices have a matrix index.
using Table = std::array<std::array<Function, 2>, 2>;

// The fastest forms that the host's processor can run. All give the same values, except that those
// with fused multiply-add round less often.
Table SelectFunctions();
}  // namespace ClipTransform
