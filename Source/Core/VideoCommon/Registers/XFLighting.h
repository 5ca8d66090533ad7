// The transform unit's lights, and the registers of its two colour channels.

#pragma once

#include <array>

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

constexpr u32 NUM_XF_COLOR_CHANNELS = 2;
constexpr u32 NUM_XF_LIGHTS = 8;

enum class ColorSource : u32
{
  Register,
  Vertex,
};

// Value 3 is undefined.
enum class DiffuseFunc : u32
{
  None,
  Sign,
  Clamp,
};
NAME_ENUM(DiffuseFunc::Clamp, "None", "Sign", "Clamp");

enum class AttenuationFunc : u32
{
  None,
  // Specular: the light's direction is the half-angle vector.
  Point,
  Dir,
  Spot,
};
NAME_ENUM(AttenuationFunc::Spot, "No attenuation", "Point light attenuation",
          "Directional light attenuation", "Spot light attenuation");

struct XFColor : Register32
{
  constexpr u8 Alpha() const { return u8(Bits<0, 8>()); }
  constexpr u8 Blue() const { return u8(Bits<8, 8>()); }
  constexpr u8 Green() const { return u8(Bits<16, 8>()); }
  constexpr u8 Red() const { return u8(Bits<24, 8>()); }
};

struct Light
{
  std::array<u32, 3> reserved{};
  XFColor color;
  std::array<float, 3> angle_attenuation{};
  std::array<float, 3> distance_attenuation{};
  std::array<float, 3> position{};
  std::array<float, 3> direction{};
};

struct ColorChannelCountRegister : Register32
{
  constexpr u32 Count() const { return Bits<0, 2>(); }
};

// How the colour, or the alpha, of one channel is lit.
struct LightingControl : Register32
{
  constexpr ColorSource MaterialSource() const { return ColorSource(Bits<0, 1>()); }
  constexpr bool LightingEnabled() const { return Bit<1>(); }
  constexpr ColorSource AmbientSource() const { return ColorSource(Bits<6, 1>()); }
  constexpr DiffuseFunc GetDiffuseFunc() const { return DiffuseFunc(Bits<7, 2>()); }
  constexpr AttenuationFunc GetAttenuationFunc() const { return AttenuationFunc(Bits<9, 2>()); }
  // Bit i stands for light i. The register holds the mask in two halves.
  constexpr u32 LightMask() const { return Bits<2, 4>() | Bits<11, 4>() << 4; }
  constexpr u32 AllFields() const { return Bits<0, 15>(); }
};
