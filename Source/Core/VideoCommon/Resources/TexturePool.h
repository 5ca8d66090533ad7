// Textures of custom resources that wait to be used again, by configuration, so that a reload does
// not create and destroy a device texture each time. Also the placeholders that stand in for a
// material's sampler without a texture. Video thread only.

#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>

#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Gfx/TextureConfig.h"

namespace VideoCommon
{
class TexturePool
{
public:
  // A waiting texture of this configuration, or a new one; null when the device cannot make it.
  std::unique_ptr<AbstractTexture> AllocateTexture(const TextureConfig& config);
  void ReleaseTexture(std::unique_ptr<AbstractTexture> texture);
  void Reset() { m_textures.clear(); }

  size_t Size() const { return m_textures.size(); }

private:
  std::unordered_multimap<TextureConfig, std::unique_ptr<AbstractTexture>> m_textures;
};

// A 1x1 texture of one RGBA8 texel, in every layer of its type.
std::unique_ptr<AbstractTexture> CreatePlaceholderTexture(std::string_view name,
                                                          AbstractTextureType type, u32 texel);
}  // namespace VideoCommon
