/*
 * Hands out host textures by exact configuration, reusing a waiting one before creating another.
 * Release files a texture without a frame number, Cleanup stamps it and later destroys it if
 * nobody has taken it. Allocate reads the stamp to tell whether the texture was released since the
 * last Cleanup.
 */
#include "VideoCommon/Textures/TexturePool.h"

#include <algorithm>
#include <utility>

#include "Common/Logging/Log.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Statistics.h"

namespace
{
constexpr int FRAMES_TO_KEEP = 3;

std::optional<TexturePoolEntry> Create(const TextureConfig& config)
{
  TexturePoolEntry created;
  // A texture above the host's limit is not even requested and takes the same failure path as a
  // refused one.
  if (std::max(config.width, config.height) <= g_backend_info.MaxTextureSize)
    created.texture = g_gfx->CreateTexture(config);
  if (!created.texture)
  {
    LOG_WARNING(Video, "Failed to allocate a {}x{}x{} texture", config.width, config.height,
                config.layers);
    return std::nullopt;
  }

  if (config.IsRenderTarget())
  {
    created.framebuffer = g_gfx->CreateFramebuffer(created.texture.get(), nullptr);
    if (!created.framebuffer)
    {
      LOG_WARNING(Video, "Failed to allocate a {}x{}x{} framebuffer", config.width, config.height,
                  config.layers);
      return std::nullopt;
    }
  }

  ++g_video_stats.num_textures_created;
  return created;
}
}  // namespace

std::optional<TexturePoolEntry> TexturePool::Allocate(const TextureConfig& config)
{
  // An upload into a texture that this frame has sampled would have to wait for those draws.
  const auto [first, last] = m_textures.equal_range(config);
  const auto waiting = std::find_if(first, last, [&](const auto& pooled) {
    return config.IsRenderTarget() || pooled.second.last_used_frame != UNSTAMPED_FRAME;
  });
  if (waiting == last)
    return Create(config);
  return std::move(m_textures.extract(waiting).mapped());
}

void TexturePool::Release(std::unique_ptr<AbstractTexture> texture,
                          std::unique_ptr<AbstractFramebuffer> framebuffer)
{
  if (!texture)
    return;
  // Copied before the move below, which leaves `texture` null.
  const TextureConfig config = texture->GetConfig();
  m_textures.emplace(config, TexturePoolEntry{std::move(texture), std::move(framebuffer)});
}

void TexturePool::Cleanup(int frame)
{
  for (auto& [config, pooled] : m_textures)
  {
    if (pooled.last_used_frame == UNSTAMPED_FRAME)
      pooled.last_used_frame = frame;
  }
  // A texture stamped in frame 10 survives the cleanup of frame 13 and goes in that of frame 14.
  // The subtraction is done in 64 bits so that it cannot overflow.
  std::erase_if(m_textures, [frame](const auto& pooled) {
    return s64{frame} - pooled.second.last_used_frame > FRAMES_TO_KEEP;
  });
}
