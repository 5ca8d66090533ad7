// The dimensions of the embedded framebuffer, and the enumerated register fields that the host's
// render states share with the guest's.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

constexpr u32 EFB_WIDTH = 640;
constexpr u32 EFB_HEIGHT = 528;

// Depth values have 24 bits.
constexpr u32 MAX_EFB_DEPTH = 0xFF'FFFF;

enum class CullMode : u32
{
  None,
  Back,
  Front,
  All,
};
NAME_ENUM(CullMode::All, "None", "Back", "Front", "All");

enum class CompareMode : u32
{
  Never,
  Less,
  Equal,
  LEqual,
  Greater,
  NEqual,
  GEqual,
  Always,
};
NAME_ENUM(CompareMode::Always, "Never", "Less", "Equal", "LEqual", "Greater", "NEqual", "GEqual",
          "Always");

enum class SrcBlendFactor : u32
{
  Zero,
  One,
  DstColor,
  InvDstColor,
  SrcAlpha,
  InvSrcAlpha,
  DstAlpha,
  InvDstAlpha,
};
NAME_ENUM(SrcBlendFactor::InvDstAlpha, "0", "1", "dst_color", "1-dst_color", "src_alpha",
          "1-src_alpha", "dst_alpha", "1-dst_alpha");

enum class DstBlendFactor : u32
{
  Zero,
  One,
  SrcColor,
  InvSrcColor,
  SrcAlpha,
  InvSrcAlpha,
  DstAlpha,
  InvDstAlpha,
};
NAME_ENUM(DstBlendFactor::InvDstAlpha, "0", "1", "src_color", "1-src_color", "src_alpha",
          "1-src_alpha", "dst_alpha", "1-dst_alpha");

enum class LogicOp : u32
{
  Clear,
  And,
  AndReverse,
  Copy,
  AndInverted,
  NoOp,
  Xor,
  Or,
  Nor,
  Equiv,
  Invert,
  OrReverse,
  CopyInverted,
  OrInverted,
  Nand,
  Set,
};

// The field has a fourth value, which behaves as Clamp.
enum class WrapMode : u32
{
  Clamp,
  Repeat,
  Mirror,
};
NAME_ENUM(WrapMode::Mirror, "Clamp", "Repeat", "Mirror");

enum class MipMode : u32
{
  None,
  Point,
  Linear,
};

enum class PixelFormat : u32
{
  RGB8_Z24,
  RGBA6_Z24,
  RGB565_Z16,
  Z24,
  Y8,
  U8,
  V8,
  YUV420,
  // Not a register value: no format has been seen yet.
  None = 0xFFFF'FFFF,
};
NAME_ENUM(PixelFormat::YUV420, "RGB8_Z24", "RGBA6_Z24", "RGB565_Z16", "Z24", "Y8", "U8", "V8",
          "YUV420");

constexpr bool LacksAlpha(PixelFormat format)
{
  return format == PixelFormat::RGB8_Z24 || format == PixelFormat::RGB565_Z16 ||
         format == PixelFormat::Z24;
}

// How RGB565_Z16 squeezes a depth into 16 bits. Values 4 to 7 behave as Linear.
enum class DepthFormat : u32
{
  Linear,
  Exponent2Bits,
  Exponent3Bits,
  Exponent4Bits,
};
