// A slow and plain decoder of guest vertices that shares nothing with the loaders.

#pragma once

#include <array>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

struct ReferenceVertexDecoder
{
  // Reads one vertex from the front of `source`, and appends its words unless it is dropped.
  void Decode(std::span<const u8>& source, std::vector<u32>& words) const;

  u32 descriptor_low;
  u32 descriptor_high;
  std::array<u32, 3> table;
  std::array<std::span<const u8>, 12> arrays = {};
  std::array<u32, 12> strides = {};

  // The two ways in which the generated loader differs.
  bool obeys_dequantize_bit = false;
  u32 tex_matrix_mask = 0x3F;
};
