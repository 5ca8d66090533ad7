// Host textures in save states: the configuration, the size of the data, and the texels of each
// level of each layer.

#pragma once

#include <memory>
#include <optional>

#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Textures/TexturePool.h"

class PointerWrap;

// It holds memory that the host GPU can write to, which serves each later texture of its format
// that is no larger.
class TextureSerializer
{
public:
  // The eight words of the configuration and the size.
  static constexpr size_t MIN_RECORD_SIZE = 36;

  // The configuration is the one that the texture is to be loaded with.
  void SaveTexture(const AbstractTexture& texture, TextureConfig config, PointerWrap& p);
  // Gives nothing for a record without data or with a configuration that no texture has.
  static std::optional<TexturePoolEntry> LoadTexture(TexturePool& pool, PointerWrap& p);

private:
  bool PrepareReadback(const TextureConfig& config);
  void ReadLevels(const AbstractTexture& texture, const TextureConfig& config, u8* data);

  std::unique_ptr<AbstractStagingTexture> m_readback_texture;
};
