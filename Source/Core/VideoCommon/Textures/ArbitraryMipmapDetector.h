// Some games put different pictures into a texture's levels, so that a surface changes with its
// distance. Such levels must be chosen as at native resolution, whatever the internal one.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Textures/TextureInfo.h"

class ArbitraryMipmapDetector
{
public:
  // Decoded texels. The row length is in texels too.
  struct Level
  {
    const u8* TexelAt(u32 x, u32 y) const;

    u32 width = 0;
    u32 height = 0;
    u32 row_length = 0;
    const u8* pixels = nullptr;
  };

  // Each level is smaller than the one before.
  void AddLevel(const Level& level) { m_levels[m_level_count++] = level; }

  // Whether the levels are further from plain reductions of the first than the threshold, which is
  // a percentage. The scratch memory must be twice as large as the second level.
  bool HasArbitraryMipmaps(std::span<u8> scratch, float threshold) const;

private:
  std::array<Level, TextureInfo::MAX_LEVELS> m_levels;
  u32 m_level_count = 0;
};
