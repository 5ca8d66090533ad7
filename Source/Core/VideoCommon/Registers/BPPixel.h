// The BP registers that decide what becomes of a shaded pixel: alpha test, depth texture, depth
// test, blending, and the format of the embedded framebuffer.

#pragma once

#include "Common/EnumFormatter.h"
#include "Common/Register.h"
#include "VideoCommon/Registers/RenderEnums.h"

enum class AlphaTestOp : u32
{
  And,
  Or,
  Xor,
  Xnor,
};
NAME_ENUM(AlphaTestOp::Xnor, "And", "Or", "Xor", "Xnor");

enum class AlphaTestResult : u32
{
  Undetermined,
  Fail,
  Pass,
};

// Value 3 is invalid.
enum class ZTexFormat : u32
{
  U8,
  U16,
  U24,
};
NAME_ENUM(ZTexFormat::U24, "u8", "u16", "u24");

// Value 3 behaves as Replace.
enum class ZTexOp : u32
{
  Disabled,
  Add,
  Replace,
};
NAME_ENUM(ZTexOp::Replace, "Disabled", "Add", "Replace");

struct AlphaTest : Register32
{
  static constexpr u32 REFERENCES_MASK = Mask<0, 16>();

  constexpr u8 Reference0() const { return u8(Bits<0, 8>()); }
  constexpr u8 Reference1() const { return u8(Bits<8, 8>()); }
  constexpr CompareMode Comparison0() const { return CompareMode(Bits<16, 3>()); }
  constexpr CompareMode Comparison1() const { return CompareMode(Bits<19, 3>()); }
  constexpr AlphaTestOp Op() const { return AlphaTestOp(Bits<22, 2>()); }

  // The outcome of the test, where it does not depend on the pixel.
  constexpr AlphaTestResult Result() const
  {
    const int always =
        (Comparison0() == CompareMode::Always) + (Comparison1() == CompareMode::Always);
    const int never = (Comparison0() == CompareMode::Never) + (Comparison1() == CompareMode::Never);
    const bool agree = always == 2 || never == 2;
    const bool disagree = always == 1 && never == 1;

    const auto outcome = [](bool passes, bool fails) {
      if (passes)
        return AlphaTestResult::Pass;
      return fails ? AlphaTestResult::Fail : AlphaTestResult::Undetermined;
    };
    switch (Op())
    {
    case AlphaTestOp::And:
      return outcome(always == 2, never != 0);
    case AlphaTestOp::Or:
      return outcome(always != 0, never == 2);
    case AlphaTestOp::Xor:
      return outcome(disagree, agree);
    default:
      return outcome(agree, disagree);
    }
  }
};

struct ZTextureBias : Register32
{
  constexpr u32 Bias() const { return Bits<0, 24>(); }
};

struct ZTextureMode : Register32
{
  static constexpr u32 FORMAT_MASK = Mask<0, 2>();
  static constexpr u32 OP_MASK = Mask<2, 2>();

  constexpr ZTexFormat Format() const { return ZTexFormat(Bits<0, 2>()); }
  constexpr ZTexOp Op() const { return ZTexOp(Bits<2, 2>()); }
};

struct ZMode : Register32
{
  constexpr bool TestEnabled() const { return Bit<0>(); }
  constexpr CompareMode Function() const { return CompareMode(Bits<1, 3>()); }
  constexpr bool UpdateEnabled() const { return Bit<4>(); }
};

struct BlendMode : Register32
{
  static constexpr u32 FIELDS_MASK = Mask<0, 16>();

  constexpr bool BlendEnabled() const { return Bit<0>(); }
  constexpr bool LogicOpEnabled() const { return Bit<1>(); }
  constexpr bool Dithers() const { return Bit<2>(); }
  constexpr bool UpdatesColor() const { return Bit<3>(); }
  constexpr bool UpdatesAlpha() const { return Bit<4>(); }
  constexpr DstBlendFactor DstFactor() const { return DstBlendFactor(Bits<5, 3>()); }
  constexpr SrcBlendFactor SrcFactor() const { return SrcBlendFactor(Bits<8, 3>()); }
  constexpr bool Subtracts() const { return Bit<11>(); }
  constexpr LogicOp GetLogicOp() const { return LogicOp(Bits<12, 4>()); }

  // Blending takes precedence over the logic operation.
  constexpr bool UseLogicOp() const
  {
    return !BlendEnabled() && LogicOpEnabled() && GetLogicOp() != LogicOp::NoOp;
  }
};

// The alpha that is stored in place of the pixel's own, which still takes part in blending.
struct ConstantAlpha : Register32
{
  static constexpr u32 ENABLED_MASK = Mask<8, 1>();

  constexpr u8 Alpha() const { return u8(Bits<0, 8>()); }
  constexpr bool Enabled() const { return Bit<8>(); }
};

struct PixelEngineControl : Register32
{
  static constexpr u32 PIXEL_FORMAT_MASK = Mask<0, 3>();

  constexpr PixelFormat GetPixelFormat() const { return PixelFormat(Bits<0, 3>()); }
  constexpr DepthFormat GetDepthFormat() const { return DepthFormat(Bits<3, 3>()); }
  // The depth test comes before texturing and the alpha test.
  constexpr bool TestsDepthEarly() const { return Bit<6>(); }

  constexpr bool HasAlpha() const { return GetPixelFormat() == PixelFormat::RGBA6_Z24; }
};

struct DrawDone : Register32
{
  constexpr bool SignalsFinish() const { return Bits<0, 8>() == 2; }
};

// Left and right in the first register, top and bottom in the second.
struct BoundingBoxPair : Register32
{
  constexpr u16 Minimum() const { return u16(Bits<0, 10>()); }
  constexpr u16 Maximum() const { return u16(Bits<10, 14>()); }
};
