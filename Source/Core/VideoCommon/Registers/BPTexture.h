// The BP registers of the eight texture units, and those that load texture memory (TMEM).

#pragma once

#include <array>

#include "Common/Register.h"
#include "VideoCommon/Registers/BPCopy.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/Textures/TextureFormat.h"

constexpr u32 NUM_TEXTURE_UNITS = 8;

struct TexMode0 : Register32
{
  constexpr WrapMode WrapS() const { return WrapMode(Bits<0, 2>()); }
  constexpr WrapMode WrapT() const { return WrapMode(Bits<2, 2>()); }
  constexpr bool MagnifiesLinearly() const { return Bit<4>(); }
  constexpr MipMode GetMipMode() const { return MipMode(Bits<5, 2>()); }
  constexpr bool MinifiesLinearly() const { return Bit<7>(); }
  constexpr bool UsesDiagonalLod() const { return Bit<8>(); }
  // In 32nds of a level.
  constexpr s32 LodBias() const { return SignedBits<9, 8>(); }
  // Two to this power is the greatest anisotropy; 3 is invalid.
  constexpr u32 AnisotropyLog2() const { return Bits<19, 2>(); }
  constexpr bool ClampsLod() const { return Bit<21>(); }

  constexpr bool UsesMipmaps() const { return GetMipMode() != MipMode::None; }
};

// Both in 16ths of a level.
struct TexMode1 : Register32
{
  constexpr u32 MinLod() const { return Bits<0, 8>(); }
  constexpr u32 MaxLod() const { return Bits<8, 8>(); }
};

struct TexImageSize : Register32
{
  constexpr u32 Width() const { return Bits<0, 10>() + 1; }
  constexpr u32 Height() const { return Bits<10, 10>() + 1; }
  constexpr TextureFormat Format() const { return TextureFormat(Bits<20, 4>()); }
};

// The part of texture memory that holds, or caches, a unit's even or odd levels.
struct TexImageBank : Register32
{
  constexpr u32 TmemOffset() const { return Bits<0, 15>() * LineCount::LINE_SIZE; }
  constexpr u32 WidthCode() const { return Bits<15, 3>(); }
  constexpr u32 HeightCode() const { return Bits<18, 3>(); }
  // Only the word of the even bank has this: the guest has put the texels there itself.
  constexpr bool IsPreloaded() const { return Bit<21>(); }
};

struct TexImageAddress : Register32
{
  constexpr u32 Address() const { return Bits<0, 24>() * LineCount::LINE_SIZE; }
};

struct TexPalette : Register32
{
  constexpr u32 TmemOffset() const { return Bits<0, 10>() * 512; }
  constexpr TLUTFormat Format() const { return TLUTFormat(Bits<10, 2>()); }
};

// The registers of one unit, gathered from their bank.
struct TextureUnit
{
  TexMode0 mode0;
  TexMode1 mode1;
  TexImageSize image0;
  TexImageBank image1;
  TexImageBank image2;
  TexImageAddress image3;
  TexPalette tlut;
};

// Four units, register by register.
struct TextureUnitBank
{
  static constexpr u32 UNITS = 4;

  constexpr TextureUnit GetUnit(u32 i) const
  {
    return {mode0[i], mode1[i], image0[i], image1[i], image2[i], image3[i], tlut[i]};
  }

  std::array<TexMode0, UNITS> mode0;
  std::array<TexMode1, UNITS> mode1;
  std::array<TexImageSize, UNITS> image0;
  std::array<TexImageBank, UNITS> image1;
  std::array<TexImageBank, UNITS> image2;
  std::array<TexImageAddress, UNITS> image3;
  std::array<TexPalette, UNITS> tlut;
  std::array<u32, UNITS> reserved{};
};

enum class TextureRegisterKind : u32
{
  Mode0,
  Mode1,
  Image0,
  Image1,
  Image2,
  Image3,
  Tlut,
  Reserved,
};

// The BP address of a texture unit's register.
struct TextureRegisterAddress : Register32
{
  constexpr u32 Unit() const { return Bits<5, 1>() * TextureUnitBank::UNITS + Bits<0, 2>(); }
  constexpr TextureRegisterKind Kind() const { return TextureRegisterKind(Bits<2, 3>()); }
};

struct PreloadTrigger : Register32
{
  constexpr u32 Lines() const { return Bits<0, 15>(); }
  // RGBA8 keeps alpha and red in the even bank, green and blue in the odd one.
  constexpr bool SplitsAcrossBanks() const { return Bits<15, 2>() == 3; }
};

struct PaletteLoadTrigger : Register32
{
  constexpr u32 TmemOffset() const { return Bits<0, 10>() * 512; }
  constexpr u32 Bytes() const { return Bits<10, 11>() * LineCount::LINE_SIZE; }
};

struct TmemLoadRegisters
{
  LineCount preload_source;
  LineCount preload_even_destination;
  LineCount preload_odd_destination;
  PreloadTrigger preload;
  LineCount palette_source;
  PaletteLoadTrigger palette_load;
  u32 invalidate = 0;
};
