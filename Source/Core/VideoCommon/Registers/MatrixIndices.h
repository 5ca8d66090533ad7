// The two words that choose the matrices of vertices that bring no indices of their own. The
// command processor and the transform unit each keep a copy.

#pragma once

#include "Common/Register.h"

// A matrix index is the number of the matrix's first row.
constexpr u32 MATRIX_INDEX_MASK = 0x3F;

struct MatrixIndexA : Register32
{
  constexpr u32 PositionNormal() const { return Bits<0, 6>(); }
  // For coordinates 0 to 3.
  constexpr u32 Texture(u32 coordinate) const { return BitsAt(6 + coordinate * 6, 6); }
};

struct MatrixIndexB : Register32
{
  static constexpr u32 FIRST_COORDINATE = 4;

  // For coordinates 4 to 7.
  constexpr u32 Texture(u32 coordinate) const
  {
    return BitsAt((coordinate - FIRST_COORDINATE) * 6, 6);
  }
};

constexpr u32 GetTextureMatrixIndex(MatrixIndexA a, MatrixIndexB b, u32 coordinate)
{
  return coordinate < MatrixIndexB::FIRST_COORDINATE ? a.Texture(coordinate)
                                                     : b.Texture(coordinate);
}
