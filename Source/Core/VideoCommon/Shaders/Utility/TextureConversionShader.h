// The programs that turn host pictures into the guest's tiled texture bytes, and those bytes into
// host pictures.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Common/CommonTypes.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Textures/EFBCopy.h"

enum class TexelBufferFormat : u32;

namespace TextureConversionShader
{
// A pixel program for a BGRA8 target. Each row that it draws holds one row of the copy's tiles,
// byte for byte as guest memory does.
std::string GenerateEncodingShader(const EFBCopyToRAMUid& uid, APIType api);
// How many texels' bytes fit in one pixel of that target.
u32 GetEncodedSampleCount(EFBCopyFormat format);
std::string Describe(const EFBCopyToRAMUid& uid);

struct DecodingShaderInfo
{
  TextureFormat format;
  TexelBufferFormat buffer_format;
  // In bytes.
  u32 palette_size;
  u32 group_size_x;
  u32 group_size_y;
  // The groups run through the texels in one line, not over a grid.
  bool is_flat;
  std::string_view body;
};

// Null for a format that cannot be decoded.
const DecodingShaderInfo* GetDecodingShaderInfo(TextureFormat format);
std::pair<u32, u32> GetDispatchCount(const DecodingShaderInfo& info, u32 width, u32 height);
// A compute program, or empty for a format that cannot be decoded.
std::string GenerateDecodingShader(TextureFormat format, std::optional<TLUTFormat> palette_format);

// A pixel program that takes the red channel of a texture as indices into a palette.
std::string GeneratePaletteConversionShader(TLUTFormat palette_format, APIType api);
}  // namespace TextureConversionShader
