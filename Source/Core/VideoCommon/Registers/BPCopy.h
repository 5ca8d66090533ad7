// The BP registers of the copy unit, which copies a rectangle of the embedded framebuffer to a
// texture or to the external framebuffer in guest memory, and clears it.

#pragma once

#include <array>

#include "Common/Register.h"
#include "VideoCommon/Textures/TextureFormat.h"

struct CopyOrigin : Register32
{
  constexpr u32 X() const { return Bits<0, 10>(); }
  constexpr u32 Y() const { return Bits<10, 10>(); }
};

struct CopySize : Register32
{
  constexpr u32 Width() const { return Bits<0, 10>() + 1; }
  constexpr u32 Height() const { return Bits<10, 10>() + 1; }
};

// An address or a distance in guest or texture memory, counted in 32-byte lines.
struct LineCount : Register32
{
  static constexpr u32 LINE_SIZE = 32;

  constexpr u32 Bytes() const { return Bits<0, 24>() * LINE_SIZE; }
};

struct ClearAlphaRed : Register32
{
  constexpr u8 Red() const { return u8(Bits<0, 8>()); }
  constexpr u8 Alpha() const { return u8(Bits<8, 8>()); }
};

struct ClearGreenBlue : Register32
{
  constexpr u8 Blue() const { return u8(Bits<0, 8>()); }
  constexpr u8 Green() const { return u8(Bits<8, 8>()); }
};

struct CopyTrigger : Register32
{
  constexpr bool ClampsTop() const { return Bit<0>(); }
  constexpr bool ClampsBottom() const { return Bit<1>(); }
  // The format's top bit is stored below its other three.
  constexpr EFBCopyFormat Format() const { return EFBCopyFormat(Bits<4, 3>() | Bits<3, 1>() << 3); }
  constexpr float Gamma() const { return std::array{1.0f, 1.7f, 2.2f, 2.2f}[Bits<7, 2>()]; }
  constexpr bool HalvesSize() const { return Bit<9>(); }
  constexpr bool InvertsScale() const { return Bit<10>(); }
  constexpr bool Clears() const { return Bit<11>(); }
  constexpr bool CopiesToXFB() const { return Bit<14>(); }
  constexpr bool IsIntensityFormat() const { return Bit<15>(); }
  constexpr bool ConvertsAutomatically() const { return Bit<16>(); }
};

// The weights, in 64ths, of the samples of the row above (two), of the row itself (three) and of
// the row below (two).
struct CopyFilter
{
  using Coefficients = std::array<u8, 7>;

  constexpr Coefficients GetCoefficients() const
  {
    Coefficients coefficients{};
    for (u32 i = 0; i < coefficients.size(); ++i)
      coefficients[i] = u8(words[i / 4].BitsAt(i % 4 * 6, 6));
    return coefficients;
  }

  std::array<Register32, 2> words;
};
