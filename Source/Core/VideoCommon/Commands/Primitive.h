// The kinds of primitive that a draw command can name.

#pragma once

#include "Common/CommonTypes.h"

namespace OpcodeDecoder
{
enum class Primitive : u8
{
  GX_DRAW_QUADS,
  // A second opcode with the same effect.
  GX_DRAW_QUADS_2,
  GX_DRAW_TRIANGLES,
  GX_DRAW_TRIANGLE_STRIP,
  GX_DRAW_TRIANGLE_FAN,
  GX_DRAW_LINES,
  GX_DRAW_LINE_STRIP,
  GX_DRAW_POINTS,
};

constexpr u32 NUM_PRIMITIVES = 8;

constexpr bool IsPolygon(Primitive primitive)
{
  return primitive < Primitive::GX_DRAW_LINES;
}
}  // namespace OpcodeDecoder
