// The BP registers of the texture environment (TEV): what each of its sixteen stages reads, how it
// combines colour and alpha, and the colour registers that the stages share.

#pragma once

#include <array>

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

constexpr u32 NUM_TEV_STAGES = 16;
constexpr u32 NUM_TEV_REGISTERS = 4;

enum class ColorComponent : u32
{
  Red,
  Green,
  Blue,
  Alpha,
};

enum class TevColorArg : u32
{
  PrevColor,
  PrevAlpha,
  Color0,
  Alpha0,
  Color1,
  Alpha1,
  Color2,
  Alpha2,
  TexColor,
  TexAlpha,
  RasColor,
  RasAlpha,
  One,
  Half,
  Konst,
  Zero,
};
NAME_ENUM(TevColorArg::Zero, "prev.rgb", "prev.aaa", "c0.rgb", "c0.aaa", "c1.rgb", "c1.aaa",
          "c2.rgb", "c2.aaa", "tex.rgb", "tex.aaa", "ras.rgb", "ras.aaa", "ONE", "HALF",
          "konst.rgb", "ZERO");

enum class TevAlphaArg : u32
{
  Prev,
  Alpha0,
  Alpha1,
  Alpha2,
  Tex,
  Ras,
  Konst,
  Zero,
};
NAME_ENUM(TevAlphaArg::Zero, "prev", "c0", "c1", "c2", "tex", "ras", "konst", "ZERO");

enum class TevBias : u32
{
  Zero,
  AddHalf,
  SubtractHalf,
  // The stage compares A with B instead of blending them.
  Compare,
};

enum class TevOp : u32
{
  Add,
  Subtract,
};

enum class TevScale : u32
{
  One,
  Two,
  Four,
  Half,
};

enum class TevComparison : u32
{
  Greater,
  Equal,
};

enum class TevCompareMode : u32
{
  R8,
  GR16,
  BGR24,
  // Each component by itself: RGB8 in the colour combiner, A8 in the alpha combiner.
  PerComponent,
};
NAME_ENUM(TevCompareMode::PerComponent, "R8", "GR16", "BGR24", "RGB8 / A8");

enum class TevOutput : u32
{
  Prev,
  Color0,
  Color1,
  Color2,
};
NAME_ENUM(TevOutput::Color2, "prev", "c0", "c1", "c2");

// Values 2 to 4 are invalid.
enum class RasColorChannel : u32
{
  Color0 = 0,
  Color1 = 1,
  AlphaBump = 5,
  NormalizedAlphaBump = 6,
  Zero = 7,
};
NAME_ENUM(RasColorChannel::Zero, "Color chan 0", "Color chan 1", nullptr, nullptr, nullptr,
          "Alpha bump", "Norm alpha bump", "Zero");

// The fields that the colour and the alpha combiner have in common. In comparison mode the
// operation and the scale fields say what is compared.
struct TevCombiner : Register32
{
  constexpr TevBias Bias() const { return TevBias(Bits<16, 2>()); }
  constexpr TevOp Op() const { return TevOp(Bits<18, 1>()); }
  constexpr bool Clamps() const { return Bit<19>(); }
  constexpr TevScale Scale() const { return TevScale(Bits<20, 2>()); }
  constexpr TevOutput Destination() const { return TevOutput(Bits<22, 2>()); }

  constexpr bool Compares() const { return Bias() == TevBias::Compare; }
  constexpr TevComparison Comparison() const { return TevComparison(Bits<18, 1>()); }
  constexpr TevCompareMode GetCompareMode() const { return TevCompareMode(Bits<20, 2>()); }
};

struct TevColorCombiner : TevCombiner
{
  constexpr TevColorArg D() const { return TevColorArg(Bits<0, 4>()); }
  constexpr TevColorArg C() const { return TevColorArg(Bits<4, 4>()); }
  constexpr TevColorArg B() const { return TevColorArg(Bits<8, 4>()); }
  constexpr TevColorArg A() const { return TevColorArg(Bits<12, 4>()); }

  constexpr bool Reads(TevColorArg input) const
  {
    return A() == input || B() == input || C() == input || D() == input;
  }
};

struct TevAlphaCombiner : TevCombiner
{
  constexpr u32 RasSwapTable() const { return Bits<0, 2>(); }
  constexpr u32 TexSwapTable() const { return Bits<2, 2>(); }
  constexpr TevAlphaArg D() const { return TevAlphaArg(Bits<4, 3>()); }
  constexpr TevAlphaArg C() const { return TevAlphaArg(Bits<7, 3>()); }
  constexpr TevAlphaArg B() const { return TevAlphaArg(Bits<10, 3>()); }
  constexpr TevAlphaArg A() const { return TevAlphaArg(Bits<13, 3>()); }

  constexpr bool Reads(TevAlphaArg input) const
  {
    return A() == input || B() == input || C() == input || D() == input;
  }
};

struct TevStageCombiners
{
  constexpr bool ReadsRasColor() const
  {
    return color.Reads(TevColorArg::RasColor) || color.Reads(TevColorArg::RasAlpha) ||
           alpha.Reads(TevAlphaArg::Ras);
  }

  constexpr bool ReadsKonst() const
  {
    return color.Reads(TevColorArg::Konst) || alpha.Reads(TevAlphaArg::Konst);
  }

  TevColorCombiner color;
  TevAlphaCombiner alpha;
};

// One stage's half of a TevOrderPair.
struct TevOrder : Register32
{
  constexpr u32 TexMap() const { return Bits<0, 3>(); }
  constexpr u32 TexCoord() const { return Bits<3, 3>(); }
  constexpr bool TextureEnabled() const { return Bit<6>(); }
  constexpr RasColorChannel ColorChannel() const { return RasColorChannel(Bits<7, 3>()); }
};

struct TevOrderPair : Register32
{
  constexpr TevOrder ForStage(u32 stage) const { return {BitsAt(stage % 2 * 12, 12)}; }
};

// What a stage's konstant input is: one of eight fixed fractions, zero, the colour of a konstant
// register, or one component of such a register.
namespace KonstSelection
{
constexpr std::array<s32, 8> FRACTIONS = {255, 223, 191, 159, 128, 96, 64, 32};
constexpr u32 FIRST_ZERO = 8;
constexpr u32 FIRST_COLOR = 12;
constexpr u32 FIRST_COMPONENT = 16;
constexpr u32 COUNT = 32;

constexpr u32 OfColor(u32 konst_register)
{
  return FIRST_COLOR + konst_register;
}

constexpr u32 OfComponent(u32 konst_register, ColorComponent component)
{
  return FIRST_COMPONENT + u32(component) * NUM_TEV_REGISTERS + konst_register;
}
}  // namespace KonstSelection

// The konstant selections of two stages, and half of a swap table: red and green in the even
// registers, blue and alpha in the odd ones.
struct TevKonstSelect : Register32
{
  constexpr ColorComponent FirstSwapSource() const { return ColorComponent(Bits<0, 2>()); }
  constexpr ColorComponent SecondSwapSource() const { return ColorComponent(Bits<2, 2>()); }
  constexpr u32 ColorSelection(u32 stage) const { return BitsAt(4 + stage % 2 * 10, 5); }
  constexpr u32 AlphaSelection(u32 stage) const { return BitsAt(9 + stage % 2 * 10, 5); }
};

// Where red, green, blue and alpha are taken from.
using TevSwapTable = std::array<ColorComponent, 4>;

// A colour register and the konstant of the same number share their two addresses, so these words
// only tell what was written last. PixelShaderConstants holds all eight colours.
struct TevColorWord : Register32
{
  constexpr bool IsKonst() const { return Bit<23>(); }
};

struct TevRedAlpha : TevColorWord
{
  constexpr s32 Red() const { return SignedBits<0, 11>(); }
  constexpr s32 Alpha() const { return SignedBits<12, 11>(); }
};

struct TevBlueGreen : TevColorWord
{
  constexpr s32 Blue() const { return SignedBits<0, 11>(); }
  constexpr s32 Green() const { return SignedBits<12, 11>(); }
};

struct TevColorRegister
{
  TevRedAlpha red_alpha;
  TevBlueGreen blue_green;
};
