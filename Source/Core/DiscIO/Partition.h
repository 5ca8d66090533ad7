// Names a Wii partition by the raw disc offset of its header.

#pragma once

#include <compare>

#include "Common/CommonTypes.h"

namespace DiscIO
{
struct Partition
{
  constexpr Partition() = default;
  constexpr explicit Partition(u64 header_offset) : offset(header_offset) {}

  constexpr auto operator<=>(const Partition&) const = default;

  // Save states hold this value for "none".
  u64 offset = 0xFFFF'FFFF'FFFF'FFFE;
};

// The raw disc, and the only partition of a GameCube disc or a WAD.
constexpr Partition NO_PARTITION;
}  // namespace DiscIO
