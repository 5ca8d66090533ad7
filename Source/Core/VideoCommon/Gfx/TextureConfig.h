// The shape of a host texture: everything that the device must know to create one.

#pragma once

#include <algorithm>
#include <functional>

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"
#include "Common/Rect.h"

// The values index tables and are stored in states and pipeline caches.
enum class AbstractTextureFormat : u32
{
  RGBA8,
  BGRA8,
  RGB10_A2,
  RGBA16F,
  DXT1,
  DXT3,
  DXT5,
  BPTC,
  R16,
  D16,
  D24_S8,
  R32F,
  D32F,
  D32F_S8,
  Undefined,
};

enum class AbstractTextureType : u8
{
  Texture2DArray,
  Texture2D,
  CubeMap,
};

// The first argument is the last enumerator and the names follow in enumerator order, so a new
// type needs its name at the same position.
NAME_ENUM(AbstractTextureType::CubeMap, "2D Array", "2D", "Cubemap");

enum class StagingTextureType : u32
{
  Readback,  // GPU to CPU
  Upload,    // CPU to GPU
  Mutable,   // both ways
};

struct TextureConfig
{
  // Bits of the flags member, which can be combined with a bitwise or.
  static constexpr u32 RENDER_TARGET = 1 << 0;
  static constexpr u32 COMPUTE_IMAGE = 1 << 1;

  constexpr bool IsMultisampled() const { return samples > 1; }
  constexpr bool IsRenderTarget() const { return (flags & RENDER_TARGET) != 0; }
  constexpr bool IsComputeImage() const { return (flags & COMPUTE_IMAGE) != 0; }

  constexpr u32 GetMipWidth(u32 level) const { return MipExtent(width, level); }
  constexpr u32 GetMipHeight(u32 level) const { return MipExtent(height, level); }
  constexpr Common::Rect GetRect() const { return Common::Rect::FromSize(width, height); }
  constexpr Common::Rect GetMipRect(u32 level) const
  {
    return Common::Rect::FromSize(GetMipWidth(level), GetMipHeight(level));
  }

  u32 GetStride() const;
  u32 GetMipStride(u32 level) const;

  // Compares every data member, including the samples and type that the hash leaves out.
  constexpr bool operator==(const TextureConfig&) const = default;

  u32 width = 0;
  u32 height = 0;
  u32 levels = 1;
  u32 layers = 1;
  u32 samples = 1;
  AbstractTextureFormat format = AbstractTextureFormat::RGBA8;
  u32 flags = 0;
  AbstractTextureType type = AbstractTextureType::Texture2DArray;

private:
  static constexpr u32 MipExtent(u32 extent, u32 level)
  {
    // An extent never falls below 1: a width of 5 gives 5, 2, 1, 1 for levels 0 to 3. Shifting a
    // 32-bit value by 32 or more is undefined, so such levels answer 1 directly.
    return level < 32 ? std::max(extent >> level, 1u) : 1;
  }
};

template <>
struct std::hash<TextureConfig>
{
  size_t operator()(const TextureConfig& config) const noexcept
  {
    // Samples and type take no part, so configurations that differ only in those share a hash and
    // are told apart by operator==. Large fields may overlap, which costs collisions but never
    // correctness.
    return std::hash<u64>{}(u64{config.flags} << 58 ^ u64(config.format) << 50 ^
                            u64{config.layers} << 48 ^ u64{config.levels} << 32 ^
                            u64{config.height} << 16 ^ config.width);
  }
};
