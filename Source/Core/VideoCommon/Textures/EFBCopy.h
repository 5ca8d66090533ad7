// What describes a copy from the embedded framebuffer to a texture or to the external framebuffer.

#pragma once

#include <algorithm>
#include <array>
#include <compare>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/Textures/TextureFormat.h"

// The weights, in 64ths, of the row above, the row itself and the row below.
using CopyFilterRows = std::array<u32, 3>;

// A copy as the guest asks for it.
struct EFBCopyRequest
{
  constexpr bool IsXFBCopy() const
  {
    return format == EFBCopyFormat::XFB && !is_depth_copy && !is_intensity;
  }

  // The size of the texture that results.
  constexpr u32 NativeWidth() const { return scale_by_half ? width / 2 : width; }
  constexpr u32 NativeHeight() const { return scale_by_half ? height / 2 : height; }

  constexpr CopyFilterRows RamFilterCoefficients() const
  {
    const auto& c = filter_coefficients;
    return {u32(c[0] + c[1]), u32(c[2] + c[3] + c[4]), u32(c[5] + c[6])};
  }

  u32 address = 0;
  EFBCopyFormat format = EFBCopyFormat::RGBA8;
  // Before halving, but after the vertical scale.
  u32 width = 0;
  u32 height = 0;
  u32 stride = 0;
  bool is_depth_copy = false;
  // In native pixels.
  Common::Rect source = {};
  bool is_intensity = false;
  bool scale_by_half = false;
  float y_scale = 1.0f;
  float gamma = 1.0f;
  bool clamp_top = false;
  bool clamp_bottom = false;
  std::array<u8, 7> filter_coefficients = {};
};

// Rows of blocks in guest memory. A stride below the bytes per row makes them overlap.
struct GuestRows
{
  // From the address to the end of the last row, or of its stride if that is longer.
  constexpr u64 Extent() const
  {
    return rows == 0 ? 0 : u64{rows - 1} * stride + std::max(stride, bytes_per_row);
  }
  constexpr u64 End() const { return address + Extent(); }

  u32 address = 0;
  u32 stride = 0;
  u32 bytes_per_row = 0;
  u32 rows = 0;
};

// Everything that selects the encoder of a copy to guest memory.
struct EFBCopyToRAMUid
{
  auto operator<=>(const EFBCopyToRAMUid&) const = default;

  PixelFormat efb_format = PixelFormat::RGB8_Z24;
  EFBCopyFormat copy_format = EFBCopyFormat::R4;
  bool depth = false;
  bool yuv = false;
  bool all_copy_filter_coefs_needed = false;
  bool copy_filter_can_overflow = false;
  bool apply_gamma = false;
  std::array<u8, 3> padding = {};
};
static_assert(sizeof(EFBCopyToRAMUid) == 16);

constexpr bool AreAllCopyFilterCoefsNeeded(const CopyFilterRows& rows)
{
  return rows[0] != 0 || rows[2] != 0;
}

constexpr bool CanCopyFilterOverflow(const CopyFilterRows& rows)
{
  return rows[0] + rows[1] + rows[2] > 127;
}
