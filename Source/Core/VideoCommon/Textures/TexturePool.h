// Host textures are slow to create, so those that are no longer needed wait here for a few frames,
// in case one of the same shape is asked for.

#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

// What has not been stamped with a frame number was used in the current frame.
constexpr int UNSTAMPED_FRAME = 0;

struct TexturePoolEntry
{
  std::unique_ptr<AbstractTexture> texture;
  // Only a render target has one.
  std::unique_ptr<AbstractFramebuffer> framebuffer;
  int last_used_frame = UNSTAMPED_FRAME;
};

class TexturePool
{
public:
  // Takes a waiting texture or creates one.
  std::optional<TexturePoolEntry> Allocate(const TextureConfig& config);
  void Release(std::unique_ptr<AbstractTexture> texture,
               std::unique_ptr<AbstractFramebuffer> framebuffer);

  // Destroys the textures that have waited too long.
  void Cleanup(int frame);
  void Clear() { m_textures.clear(); }

private:
  std::unordered_multimap<TextureConfig, TexturePoolEntry> m_textures;
};
