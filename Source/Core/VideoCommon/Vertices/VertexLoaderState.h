// What the vertex loaders share with those around them: where the arrays of indexed attributes lie,
// and what remains of the last vertices loaded. It belongs to the thread that executes commands.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "VideoCommon/Constants/ShaderConstants.h"
#include "VideoCommon/Registers/CPMemory.h"

// An element that does not lie wholly within `size` bytes reads as zeros.
struct VertexArray
{
  const u8* data = nullptr;
  u64 size = 0;
};

// As large as the largest element: a normal, a tangent and a binormal of floats.
inline constexpr std::array<u8, 9 * sizeof(float)> ZERO_ELEMENT{};

struct alignas(16) VertexCaches
{
  static constexpr u32 NUM_POSITIONS = 3;

  // For the depth slope of the last triangle. Entry 0 is that of the last vertex.
  std::array<float4, NUM_POSITIONS> positions{};
  // The last normal, tangent and binormal, which serve vertices that bring none.
  std::array<float4, 3> normals{};
  std::array<u32, NUM_POSITIONS> position_matrix_indices{};
};

inline constinit std::array<VertexArray, CPArray::NUM_VERTEX_ARRAYS> g_vertex_arrays;
inline constinit VertexCaches g_vertex_caches;
