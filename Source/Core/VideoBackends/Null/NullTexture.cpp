/*
 * Backs each staging texture with ordinary memory, so that callers get a valid pointer and stride
 * although the copies move no texels.
 */
#include "VideoBackends/Null/NullTexture.h"

namespace Null
{
NullStagingTexture::NullStagingTexture(StagingTextureType type, const TextureConfig& config)
    : AbstractStagingTexture(type, config),
      m_texels(size_t{config.width} * config.height * m_texel_size)
{
  // The vector is never resized after this, so the pointer stays valid as long as the object
  // lives.
  m_map_pointer = m_texels.data();
  // Rows are packed without padding: 640 texels of 4 bytes give a stride of 2560.
  m_map_stride = config.width * m_texel_size;
}

void NullStagingTexture::CopyFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32,
                                         const Common::Rect&)
{
  m_needs_flush = true;
}

void NullStagingTexture::CopyToTexture(const Common::Rect&, AbstractTexture*, const Common::Rect&,
                                       u32, u32)
{
  m_needs_flush = true;
}
}  // namespace Null
