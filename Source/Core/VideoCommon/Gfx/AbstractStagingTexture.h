// CPU-visible memory in the shape of a texture, through which texels travel to and from the GPU.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/TextureConfig.h"

class AbstractTexture;

class AbstractStagingTexture
{
public:
  AbstractStagingTexture(StagingTextureType type, const TextureConfig& config);
  virtual ~AbstractStagingTexture() = default;
  AbstractStagingTexture(const AbstractStagingTexture&) = delete;
  AbstractStagingTexture& operator=(const AbstractStagingTexture&) = delete;

  virtual void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                               u32 src_layer, u32 src_level, const Common::Rect& dst_rect) = 0;
  virtual void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                             const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) = 0;
  virtual bool Map() = 0;
  virtual void Unmap() = 0;
  // Waits for the recorded copies.
  virtual void Flush() = 0;

  // Copies a whole level into the whole staging texture.
  void CopyFromTexture(const AbstractTexture* src, u32 src_layer = 0, u32 src_level = 0);

  // These flush and map as needed. They copy nothing if that fails or if the place asked for does
  // not lie inside the texture.
  void ReadTexel(u32 x, u32 y, void* dst);
  void ReadTexels(const Common::Rect& rect, void* dst, u32 dst_stride);
  void WriteTexel(u32 x, u32 y, const void* src);
  void WriteTexels(const Common::Rect& rect, const void* src, u32 src_stride);

  StagingTextureType GetType() const { return m_type; }
  const TextureConfig& GetConfig() const { return m_config; }
  u32 GetWidth() const { return m_config.width; }
  u32 GetHeight() const { return m_config.height; }
  AbstractTextureFormat GetFormat() const { return m_config.format; }
  Common::Rect GetRect() const { return m_config.GetRect(); }
  u32 GetTexelSize() const { return m_texel_size; }

  bool IsMapped() const { return m_map_pointer != nullptr; }
  u8* GetMappedPointer() const { return m_map_pointer; }
  u32 GetMappedStride() const { return m_map_stride; }

protected:
  const StagingTextureType m_type;
  const TextureConfig m_config;
  const u32 m_texel_size;

  u8* m_map_pointer = nullptr;
  u32 m_map_stride = 0;
  // Set by a back end once it has recorded a copy that must finish before the CPU looks.
  bool m_needs_flush = false;

private:
  bool PrepareForAccess();
  bool Contains(const Common::Rect& rect) const;
  u8* GetTexelPointer(u32 x, u32 y) const;
  void CopyRows(const Common::Rect& rect, u8* dst, u32 dst_stride, const u8* src,
                u32 src_stride) const;
};
