// The BP registers of the set-up unit and the rasteriser: how many of each unit take part, the
// scissor, line and point sizes, and the scales of texture coordinates.

#pragma once

#include "Common/Register.h"
#include "VideoCommon/Registers/RenderEnums.h"

// The counts are the guest's own: they can exceed the number of units that exist.
struct GenMode : Register32
{
  static constexpr u32 CULL_MODE_MASK = Mask<14, 2>();

  constexpr u32 TexGenCount() const { return Bits<0, 4>(); }
  constexpr u32 ColorChannelCount() const { return Bits<4, 3>(); }
  constexpr u32 LastTevStage() const { return Bits<10, 4>(); }
  constexpr u32 TevStageCount() const { return LastTevStage() + 1; }
  constexpr CullMode GetCullMode() const { return CullMode(Bits<14, 2>()); }
  constexpr u32 IndirectStageCount() const { return Bits<16, 3>(); }
  constexpr bool FreezesDepth() const { return Bit<19>(); }
};

// Both corners belong to the rectangle.
struct ScissorCorner : Register32
{
  constexpr int Y() const { return int(Bits<0, 11>()); }
  constexpr int X() const { return int(Bits<12, 11>()); }
};

// The fields count pairs of pixels; the accessors give pixels.
struct ScissorOffset : Register32
{
  constexpr int X() const { return int(Bits<0, 9>()) * 2; }
  constexpr int Y() const { return int(Bits<10, 9>()) * 2; }
};

struct LinePointSize : Register32
{
  static constexpr float UNITS_PER_PIXEL = 6.0f;

  constexpr u32 LineWidth() const { return Bits<0, 8>(); }
  constexpr u32 PointSize() const { return Bits<8, 8>(); }
  constexpr u32 LineTexOffset() const { return Bits<16, 3>(); }
  constexpr u32 PointTexOffset() const { return Bits<19, 3>(); }
};

struct TexCoordScale : Register32
{
  constexpr u32 Scale() const { return Bits<0, 16>() + 1; }
  // Only the word of the S axis has these two.
  constexpr bool OffsetsLines() const { return Bit<18>(); }
  constexpr bool OffsetsPoints() const { return Bit<19>(); }
};

struct TexCoordScales
{
  TexCoordScale s;
  TexCoordScale t;
};
