/*
 * Answers questions about the guest's texture formats from one constant table of block sizes,
 * texel sizes and palette lengths. Most queries go through GetLayout, which warns of an unknown
 * format and carries on with a fallback; FindLayout reports one silently as null. Formats of EFB
 * copies are first mapped to a texture format and then share its layout. The two comparisons at
 * the end work on families of formats and do not use the table.
 */
#include "VideoCommon/Textures/TextureFormat.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "Common/Alert.h"
#include "Common/Align.h"

namespace
{
struct TextureLayout
{
  TextureFormat format;
  u32 block_width;
  u32 block_height;
  // In nibbles, because I4, C4 and CMPR take half a byte per texel.
  u32 nibbles_per_texel;
  int palette_entries;
};

// clang-format off
constexpr std::array TEXTURE_LAYOUTS = {
    //            format                 block  nibbles  palette
    TextureLayout{TextureFormat::I4,      8, 8, 1,       0},
    TextureLayout{TextureFormat::I8,      8, 4, 2,       0},
    TextureLayout{TextureFormat::IA4,     8, 4, 2,       0},
    TextureLayout{TextureFormat::IA8,     4, 4, 4,       0},
    TextureLayout{TextureFormat::RGB565,  4, 4, 4,       0},
    TextureLayout{TextureFormat::RGB5A3,  4, 4, 4,       0},
    TextureLayout{TextureFormat::RGBA8,   4, 4, 8,       0},
    TextureLayout{TextureFormat::C4,      8, 8, 1,       16},
    TextureLayout{TextureFormat::C8,      8, 4, 2,       256},
    TextureLayout{TextureFormat::C14X2,   4, 4, 4,       16384},
    TextureLayout{TextureFormat::CMPR,    8, 8, 1,       0},
    TextureLayout{TextureFormat::XFB,    16, 1, 4,       0},
};
// clang-format on

constexpr TextureLayout FALLBACK_LAYOUT = {TextureFormat::I4, 8, 4, 1, 0};

// Built at compile time. Slots that belong to no format stay null, and a listed format with a
// value of 16 or more would not compile.
constexpr auto LAYOUT_OF_FORMAT = [] {
  std::array<const TextureLayout*, 16> table{};
  for (const TextureLayout& layout : TEXTURE_LAYOUTS)
    table[u32(layout.format)] = &layout;
  return table;
}();

const TextureLayout* FindLayout(TextureFormat format)
{
  return u32(format) < LAYOUT_OF_FORMAT.size() ? LAYOUT_OF_FORMAT[u32(format)] : nullptr;
}

const TextureLayout& GetLayout(TextureFormat format, const char* caller)
{
  if (const TextureLayout* layout = FindLayout(format))
    return *layout;
  ALERT_WARNING("Invalid Texture Format {}! ({})", format, caller);
  return FALLBACK_LAYOUT;
}

std::optional<TextureFormat> FindBaseFormat(EFBCopyFormat format, const char* caller)
{
  // With no default label the compiler can warn of an enumerator that is left out. Values outside
  // the enum drop to the warning below.
  switch (format)
  {
  case EFBCopyFormat::R4:
    return TextureFormat::I4;
  case EFBCopyFormat::R8Alt:
  case EFBCopyFormat::A8:
  case EFBCopyFormat::R8:
  case EFBCopyFormat::G8:
  case EFBCopyFormat::B8:
    return TextureFormat::I8;
  case EFBCopyFormat::RA4:
    return TextureFormat::IA4;
  case EFBCopyFormat::RA8:
  case EFBCopyFormat::RG8:
  case EFBCopyFormat::GB8:
    return TextureFormat::IA8;
  case EFBCopyFormat::RGB565:
    return TextureFormat::RGB565;
  case EFBCopyFormat::RGB5A3:
    return TextureFormat::RGB5A3;
  case EFBCopyFormat::RGBA8:
    return TextureFormat::RGBA8;
  case EFBCopyFormat::XFB:
    return TextureFormat::XFB;
  }
  ALERT_WARNING("Invalid EFB Copy Format {}! ({})", format, caller);
  return std::nullopt;
}

const TextureLayout& GetLayout(EFBCopyFormat format, const char* caller)
{
  const std::optional<TextureFormat> base = FindBaseFormat(format, caller);
  return base ? GetLayout(*base, caller) : FALLBACK_LAYOUT;
}

bool AreBothAmong(TextureFormat a, TextureFormat b, std::initializer_list<TextureFormat> family)
{
  return std::ranges::count(family, a) != 0 && std::ranges::count(family, b) != 0;
}
}  // namespace

bool IsValidTextureFormat(TextureFormat format)
{
  return FindLayout(format) != nullptr;
}

u32 GetBlockWidthInTexels(TextureFormat format)
{
  return GetLayout(format, __func__).block_width;
}

u32 GetBlockHeightInTexels(TextureFormat format)
{
  return GetLayout(format, __func__).block_height;
}

u32 GetTexelSizeInNibbles(TextureFormat format)
{
  return GetLayout(format, __func__).nibbles_per_texel;
}

u32 GetEFBCopyBlockWidthInTexels(EFBCopyFormat format)
{
  return GetLayout(format, __func__).block_width;
}

u32 GetEFBCopyBlockHeightInTexels(EFBCopyFormat format)
{
  return GetLayout(format, __func__).block_height;
}

u32 GetNumBlocksX(u32 width, TextureFormat format)
{
  // A partly filled block counts as a whole one: 20 texels of I4 take 3 blocks of 8.
  return Common::DivideRoundingUp(width, GetBlockWidthInTexels(format));
}

u32 GetNumBlocksY(u32 height, TextureFormat format)
{
  return Common::DivideRoundingUp(height, GetBlockHeightInTexels(format));
}

u32 GetBytesPerBlockRow(u32 width, TextureFormat format)
{
  return GetNumBlocksX(width, format) * GetBytesPerBlock(format);
}

u32 GetTextureSizeInBytes(int width, int height, TextureFormat format)
{
  // The product is taken in 64 bits, then halved from nibbles to bytes: 1024 by 1024 texels of
  // RGBA8 give 4194304. Nothing is rounded up to whole blocks here.
  return u32(s64{width} * GetTexelSizeInNibbles(format) * height / 2);
}

int GetPaletteSize(TextureFormat format)
{
  const TextureLayout* layout = FindLayout(format);
  // Entries have two bytes, which makes 32 for C4, 512 for C8 and 32768 for C14X2. An unknown
  // format gives 0 without a warning.
  return layout ? layout->palette_entries * int{sizeof(u16)} : 0;
}

TextureFormat GetEFBCopyBaseFormat(EFBCopyFormat format)
{
  // After the warning an unknown value is passed on unchanged, so the result need not be a valid
  // texture format.
  return FindBaseFormat(format, __func__).value_or(TextureFormat(format));
}

bool AreFormatsCompatible(TextureFormat a, TextureFormat b)
{
  using enum TextureFormat;
  // Each pair has the same block shape and texel size, and differs in whether a texel is an
  // intensity or a palette index.
  return a == b || AreBothAmong(a, b, {I4, C4}) || AreBothAmong(a, b, {I8, C8});
}

bool CanReinterpret(TextureFormat a, TextureFormat b)
{
  using enum TextureFormat;
  // Within a family the layouts agree: 8 by 4 blocks of one-byte texels, or 4 by 4 blocks of
  // two-byte texels. A format outside both families fails even against itself.
  return AreBothAmong(a, b, {I8, IA4}) || AreBothAmong(a, b, {IA8, RGB565, RGB5A3});
}
