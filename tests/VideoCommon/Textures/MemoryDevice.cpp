/*
 * Keeps the texels of host textures in ordinary vectors, so that tests can read and write what the
 * cache and the EFB code upload, copy and scale. Uploads, copies and scaling reach texels through
 * DeviceTexture::At, whose bounds check turns a wrong rectangle, layer or level into an exception.
 * Staging textures count their readbacks in the device. Pipeline, scissor and uniforms gather in
 * one state record, and Draw appends a copy of it to a list without touching a texel.
 */
#include "MemoryDevice.h"

#include <cstring>
#include <stdexcept>

#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"

namespace
{
// Passes matching source and destination coordinates to copy, row by row. It doesn't scale, so
// both rectangles must have the same size; bounds are left to the callback and its caller.
void ForEachTexel(const Common::Rect& src, const Common::Rect& dst, auto copy)
{
  if (src.IsEmpty() || src.GetWidth() != dst.GetWidth() || src.GetHeight() != dst.GetHeight())
    throw std::invalid_argument("the rectangles of a copy are empty or differ");
  for (s32 y = 0; y < src.GetHeight(); ++y)
  {
    for (s32 x = 0; x < src.GetWidth(); ++x)
      copy(src.left + x, src.top + y, dst.left + x, dst.top + y);
  }
}

class DeviceStagingTexture final : public Null::NullStagingTexture
{
public:
  DeviceStagingTexture(StagingTextureType type, const TextureConfig& config, int& readbacks)
      : NullStagingTexture(type, config), m_readbacks(readbacks)
  {
  }

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 layer,
                       u32 level, const Common::Rect& dst_rect) override
  {
    ++m_readbacks;
    // The destination is written through a raw pointer, so it's checked here: a rectangle that
    // clamping changes reaches outside. At checks the source.
    if (dst_rect.ClampedTo(GetRect()) != dst_rect)
      throw std::out_of_range("outside the staging texture");
    DeviceTexture& texture = DeviceTexture::Of(*src);
    ForEachTexel(src_rect, dst_rect, [&](u32 sx, u32 sy, u32 dx, u32 dy) {
      std::memcpy(m_map_pointer + dy * m_map_stride + dx * 4, &texture.At(sx, sy, layer, level), 4);
    });
  }

private:
  int& m_readbacks;
};
}  // namespace

DeviceTexture& DeviceTexture::Of(const AbstractTexture& texture)
{
  // Throws std::bad_cast for a texture of another class. The const is dropped because At may have
  // to allocate an image even for a read.
  return dynamic_cast<DeviceTexture&>(const_cast<AbstractTexture&>(texture));
}

u32& DeviceTexture::At(u32 x, u32 y, u32 layer, u32 level)
{
  const u32 width = m_config.GetMipWidth(level);
  const u32 height = m_config.GetMipHeight(level);
  // A level that is too high has to be caught here, since its index could fall on an image of the
  // next layer: with 6 levels, layer 0 level 6 and layer 1 level 0 are both image 6. A wrong layer
  // is caught by at() below.
  if (x >= width || y >= height || level >= GetLevels())
    throw std::out_of_range("outside the texture");
  std::vector<u32>& image = m_images.at(layer * GetLevels() + level);
  // Takes effect on the first touch and fills the image with zeros. Later calls ask for the same
  // size, so references handed out earlier stay valid.
  image.resize(size_t{width} * height);
  return image[size_t{y} * width + x];
}

void DeviceTexture::Fill(u32 texel, u32 layer)
{
  std::fill_n(&At(0, 0, layer), GetWidth() * GetHeight(), texel);
}

void DeviceTexture::CopyRectangleFromTexture(const AbstractTexture* src,
                                             const Common::Rect& src_rect, u32 src_layer,
                                             u32 src_level, const Common::Rect& dst_rect,
                                             u32 dst_layer, u32 dst_level)
{
  DeviceTexture& source = Of(*src);
  ForEachTexel(src_rect, dst_rect, [&](u32 sx, u32 sy, u32 dx, u32 dy) {
    At(dx, dy, dst_layer, dst_level) = source.At(sx, sy, src_layer, src_level);
  });
}

void DeviceTexture::Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                         u32 layer)
{
  // The last row needs no padding: 4 by 2 texels with a row length of 8 take (8 + 4) * 4 = 48
  // bytes.
  if ((size_t{height - 1} * row_length + width) * 4 > data.size())
    throw std::out_of_range("too little data");
  for (u32 y = 0; y < height; ++y)
  {
    // Asking for the last texel of the row checks the whole width before the pointer steps back to
    // the first.
    u32* const row = &At(width - 1, y, layer, level) - (width - 1);
    std::memcpy(row, &data[size_t{y} * row_length * 4], width * 4);
  }
}

std::unique_ptr<AbstractTexture> MemoryDevice::CreateTexture(const TextureConfig& config,
                                                             std::string_view)
{
  return refuses(config) ? nullptr : std::make_unique<DeviceTexture>(config);
}

std::unique_ptr<AbstractStagingTexture>
MemoryDevice::CreateStagingTexture(StagingTextureType type, const TextureConfig& config)
{
  if (refuses_staging)
    return nullptr;
  ++staging_textures;
  return std::make_unique<DeviceStagingTexture>(type, config, readbacks);
}

void MemoryDevice::ScaleTexture(AbstractFramebuffer* dst, const Common::Rect& dst_rect,
                                const AbstractTexture* src, const Common::Rect& src_rect)
{
  DeviceTexture& target = DeviceTexture::Of(*dst->GetColorAttachment());
  DeviceTexture& source = DeviceTexture::Of(*src);
  for (s32 y = 0; y < dst_rect.GetHeight(); ++y)
  {
    for (s32 x = 0; x < dst_rect.GetWidth(); ++x)
    {
      // Integer division rounds down to a source texel: two columns stretched to four are read as
      // 0, 0, 1, 1.
      target.At(dst_rect.left + x, dst_rect.top + y) =
          source.At(src_rect.left + x * src_rect.GetWidth() / dst_rect.GetWidth(),
                    src_rect.top + y * src_rect.GetHeight() / dst_rect.GetHeight());
    }
  }
}

void MemoryDevice::Draw(u32, u32 vertex_count)
{
  state.target = m_current_framebuffer;
  state.vertices = vertex_count;
  // A copy is stored, so later state changes leave recorded draws alone. The state isn't reset,
  // and the next draw inherits what is not set anew.
  draws.push_back(state);
}

void MemoryVertexManager::UploadUtilityUniforms(const void* data, u32 size)
{
  m_device.state.uniforms.resize(size / sizeof(u32));
  std::memcpy(m_device.state.uniforms.data(), data, size);
}
