// The locations at which vertex shaders declare their inputs and back ends bind vertex attributes.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

enum class ShaderAttrib : u32
{
  Position = 0,
  PositionMatrix = 1,
  Normal = 2,
  Tangent = 3,
  Binormal = 4,
  Color0 = 5,
  Color1 = 6,
  TexCoord0 = 8,
  TexCoord7 = 15,
};
NAME_ENUM(ShaderAttrib::TexCoord7, "Position", "Position Matrix", "Normal", "Tangent", "Binormal",
          "Color 0", "Color 1", nullptr, "Tex Coord 0", "Tex Coord 1", "Tex Coord 2", "Tex Coord 3",
          "Tex Coord 4", "Tex Coord 5", "Tex Coord 6", "Tex Coord 7");

constexpr ShaderAttrib operator+(ShaderAttrib first, u32 index)
{
  return ShaderAttrib(u32(first) + index);
}
