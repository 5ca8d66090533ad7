// The BP registers of the fog unit.

#pragma once

#include <array>
#include <bit>
#include <limits>

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

enum class FogProjection : u32
{
  Perspective,
  Orthographic,
};
NAME_ENUM(FogProjection::Orthographic, "Perspective", "Orthographic");

// Values 1 and 3 have no name and behave as Linear.
enum class FogType : u32
{
  Off = 0,
  Linear = 2,
  Exp = 4,
  ExpSquared = 5,
  BackwardsExp = 6,
  BackwardsExpSquared = 7,
};
NAME_ENUM(FogType::BackwardsExpSquared, "Off (no fog)", nullptr, "Linear fog", nullptr,
          "Exponential fog", "Exponential-squared fog", "Backwards exponential fog",
          "Backwards exponenential-sequared fog");

struct FogRangeBase : Register32
{
  // Screen coordinates are this far from those of the embedded framebuffer.
  static constexpr int SCREEN_ORIGIN = 342;

  constexpr int Center() const { return int(Bits<0, 10>()); }
  constexpr bool Enabled() const { return Bit<10>(); }
};

struct FogRangeFactorPair : Register32
{
  constexpr u32 Second() const { return Bits<0, 12>(); }
  constexpr u32 First() const { return Bits<12, 12>(); }
};

// A single-precision number without the low twelve bits of its mantissa.
struct FogFloat : Register32
{
  constexpr u32 Exponent() const { return Bits<11, 8>(); }
  constexpr bool IsNegative() const { return Bit<19>(); }
  constexpr bool IsFinite() const { return Exponent() != 255; }
  constexpr float Value() const { return std::bit_cast<float>(Bits<0, 20>() << 12); }
};

struct FogFunction : FogFloat
{
  constexpr FogProjection Projection() const { return FogProjection(Bits<20, 1>()); }
  constexpr FogType Type() const { return FogType(Bits<21, 3>()); }
};

struct FogShift : Register32
{
  constexpr u32 Shift() const { return Bits<0, 5>(); }
};

struct FogColor : Register32
{
  constexpr u8 Blue() const { return u8(Bits<0, 8>()); }
  constexpr u8 Green() const { return u8(Bits<8, 8>()); }
  constexpr u8 Red() const { return u8(Bits<16, 8>()); }
};

struct FogRegisters
{
  static constexpr u32 NUM_RANGE_FACTORS = 10;

  constexpr u32 RangeFactor(u32 index) const
  {
    const FogRangeFactorPair pair = range_factors[index / 2];
    return index % 2 == 0 ? pair.First() : pair.Second();
  }

  FogRangeBase range_base;
  std::array<FogRangeFactorPair, NUM_RANGE_FACTORS / 2> range_factors;
  FogFloat a;
  u32 b_magnitude = 0;
  FogShift b_shift;
  // Parameter C, with the projection and the fog type above it.
  FogFunction c;
  FogColor color;
};

// When neither A nor C is finite the host would compute a NaN, whereas the hardware gives full fog
// or none, depending on the two signs.
constexpr float GetFogA(const FogRegisters& fog)
{
  return fog.a.IsFinite() || fog.c.IsFinite() ? fog.a.Value() : 0.0f;
}

constexpr float GetFogC(const FogRegisters& fog)
{
  if (fog.a.IsFinite() || fog.c.IsFinite())
    return fog.c.Value();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  return fog.a.IsNegative() || fog.c.IsNegative() ? infinity : -infinity;
}
