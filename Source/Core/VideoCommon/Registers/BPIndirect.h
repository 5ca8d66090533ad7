// The BP registers of indirect texturing, in which the texels of one texture displace the
// coordinates with which a TEV stage samples another.

#pragma once

#include <array>

#include "Common/EnumFormatter.h"
#include "Common/Register.h"

constexpr u32 NUM_INDIRECT_STAGES = 4;
constexpr u32 NUM_INDIRECT_MATRICES = 3;

// How many of a texel's top bits form the offset.
enum class IndTexFormat : u32
{
  ITF_8,
  ITF_5,
  ITF_4,
  ITF_3,
};
NAME_ENUM(IndTexFormat::ITF_3, "ITF_8", "ITF_5", "ITF_4", "ITF_3");

enum class IndTexBumpAlpha : u32
{
  Off,
  S,
  T,
  U,
};
NAME_ENUM(IndTexBumpAlpha::U, "Off", "S", "T", "U");

enum class IndMtxIndex : u32
{
  Off,
  Matrix0,
  Matrix1,
  Matrix2,
};

// Value 3 is invalid.
enum class IndMtxId : u32
{
  Indirect,
  S,
  T,
};
NAME_ENUM(IndMtxId::T, "Indirect", "S", "T");

// Value 7 is invalid.
enum class IndTexWrap : u32
{
  Off,
  Wrap256,
  Wrap128,
  Wrap64,
  Wrap32,
  Wrap16,
  Zero,
};
NAME_ENUM(IndTexWrap::Zero, "Off", "256", "128", "64", "32", "16", "0");

struct IndirectMatrixColumn : Register32
{
  constexpr s32 Upper() const { return SignedBits<0, 11>(); }
  constexpr s32 Lower() const { return SignedBits<11, 11>(); }
  constexpr u32 ScaleBits() const { return Bits<22, 2>(); }
};

// Two rows of three columns. The five bits of the scale exponent are spread over the columns.
struct IndirectMatrix
{
  // The exponent that leaves the product as it is.
  static constexpr s32 UNIT_SCALE = 17;

  constexpr s32 Scale() const
  {
    return s32(columns[0].ScaleBits() | columns[1].ScaleBits() << 2 |
               (columns[2].ScaleBits() & 1) << 4);
  }

  std::array<IndirectMatrixColumn, 3> columns;
};

// What one TEV stage does with the texel of an indirect stage.
struct TevIndirect : Register32
{
  constexpr u32 IndirectStage() const { return Bits<0, 2>(); }
  constexpr IndTexFormat Format() const { return IndTexFormat(Bits<2, 2>()); }
  constexpr u32 BiasedAxes() const { return Bits<4, 3>(); }
  constexpr bool BiasesS() const { return Bit<4>(); }
  constexpr bool BiasesT() const { return Bit<5>(); }
  constexpr bool BiasesU() const { return Bit<6>(); }
  constexpr IndTexBumpAlpha BumpAlpha() const { return IndTexBumpAlpha(Bits<7, 2>()); }
  constexpr IndMtxIndex MatrixIndex() const { return IndMtxIndex(Bits<9, 2>()); }
  constexpr IndMtxId MatrixId() const { return IndMtxId(Bits<11, 2>()); }
  constexpr IndTexWrap WrapS() const { return IndTexWrap(Bits<13, 3>()); }
  constexpr IndTexWrap WrapT() const { return IndTexWrap(Bits<16, 3>()); }
  constexpr bool UsesModifiedCoordsForLod() const { return Bit<19>(); }
  constexpr bool AddsPrevious() const { return Bit<20>(); }
  constexpr u32 AllFields() const { return Bits<0, 21>(); }

  // Whether the stage reads an indirect texel at all.
  constexpr bool IsActive() const
  {
    return BumpAlpha() != IndTexBumpAlpha::Off || MatrixIndex() != IndMtxIndex::Off;
  }
};

// The right shifts of the coordinates of two indirect stages.
struct IndirectScalePair : Register32
{
  constexpr u32 ShiftS(u32 indirect_stage) const { return BitsAt(indirect_stage % 2 * 8, 4); }
  constexpr u32 ShiftT(u32 indirect_stage) const { return BitsAt(indirect_stage % 2 * 8 + 4, 4); }
};

struct IndirectReferences : Register32
{
  constexpr u32 TexMap(u32 indirect_stage) const { return BitsAt(indirect_stage * 6, 3); }
  constexpr u32 TexCoord(u32 indirect_stage) const { return BitsAt(indirect_stage * 6 + 3, 3); }
};
