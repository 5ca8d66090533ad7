// Moves among host registers that take effect as if all at once: where a register cache meets the
// arrangement of another, and where a linked exit hands its registers to the block it goes to.

#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "Common/X64/X64Emitter.h"

// By the register that a value goes to, the register that it leaves.
using HostMoves = std::array<std::optional<X64::X64Register>, 16>;

// Each value goes to its new register only once no other value still waits to leave that one, and
// a ring opens through `scratch`, which no move may name.
template <typename Copy>
void EmitHostMoves(HostMoves source_of, X64::X64Register scratch, Copy&& copy)
{
  const auto is_awaited = [&](X64::X64Register host) {
    return std::ranges::any_of(source_of, [host](const auto& source) { return source == host; });
  };
  while (std::ranges::any_of(source_of, &std::optional<X64::X64Register>::has_value))
  {
    bool moved = false;
    for (int dest = 0; dest < int(source_of.size()); ++dest)
    {
      if (source_of[dest] && !is_awaited(X64::X64Register(dest)))
      {
        copy(X64::X64Register(dest), *std::exchange(source_of[dest], std::nullopt));
        moved = true;
      }
    }
    if (moved)
      continue;

    // Only rings are left: one value steps aside, and the ring opens.
    const auto dest = std::ranges::find_if(source_of, &std::optional<X64::X64Register>::has_value);
    const X64::X64Register host = X64::X64Register(dest - source_of.begin());
    copy(scratch, host);
    *std::ranges::find(source_of, host) = scratch;
  }
}
