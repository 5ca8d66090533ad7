// Fetches one filtered texel, straight from guest memory or texture memory, as the registers of a
// texture unit describe it.

#pragma once

#include <span>

#include "Common/Math/Vector.h"
#include "VideoBackends/Software/Color.h"
#include "VideoCommon/Registers/BPTexture.h"

namespace SW
{
// s and t, in 128ths of a texel.
using TexCoord = Vec2<s32>;

struct LevelOfDetail
{
  // In 16ths.
  s32 level = 0;
  // Whether to filter between texels.
  bool linear = false;
};

// Good for one batch. A bad address is thus reported once, not for every pixel.
class TextureSampler
{
public:
  explicit TextureSampler(const TextureUnit& unit);

  Color Sample(TexCoord coordinate, LevelOfDetail lod) const;

private:
  Color SampleLevel(TexCoord coordinate, s32 index, bool linear) const;

  TextureUnit m_unit;
  std::span<const u8> m_image;
};
}  // namespace SW
