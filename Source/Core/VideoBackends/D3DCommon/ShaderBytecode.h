// Shader bytecode as the compiler hands it over: a container of chunks under a checksum, one chunk
// holding the program's tokens. A back end may rewrite an instruction there into another of the
// same meaning that a driver translates correctly.

#pragma once

#include <array>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

namespace D3DCommon
{
// The checksum that the compiler writes after the container's magic, over everything that follows
// it. The runtime refuses a container whose checksum is not this.
std::array<u8, 16> ContainerChecksum(std::span<const u8> container);

// Wine's Direct3D 12 copies all four components for a mov whose source is swizzled .xyzw, whatever
// its destination's mask: `mov r1.yzw, r8.xyzw` overwrites r1.x with r8.x. The swizzle's places of
// unwritten components are free, so each such mov is given the first written component there
// (`r8.yyzw`), which every driver reads alike, and the container its checksum anew. Gives the
// number of moves spelled out; a container that is not well formed, or whose checksum is not its
// own, is left as it is.
u32 SpellOutPartialMoves(std::vector<u8>& container);
}  // namespace D3DCommon
