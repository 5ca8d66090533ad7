// Streams the vertices, indices, uniforms and texel data of each draw through four rings.

#pragma once

#include <array>
#include <memory>

#include "VideoBackends/Vulkan/Resources/VKStreamBuffer.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace Vulkan
{
class VKVertexManager final : public VertexManagerBase
{
public:
  ~VKVertexManager() override;

  bool Initialize() override;

  void UploadUtilityUniforms(const void* data, u32 size) override;
  bool UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format, u32* offset) override;
  bool UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format, u32* offset,
                             std::span<const u8> palette, TexelBufferFormat palette_format,
                             u32* palette_offset) override;

private:
  void ResetBuffer(u32 vertex_stride) override;
  BatchBase CommitBuffer(u32 vertex_count, u32 vertex_stride, u32 index_count) override;
  void UploadUniforms() override;
  void DrawCurrentBatch(u32 base_index, u32 index_count, u32 base_vertex) override;

  bool CreateTexelBuffer();
  bool ReserveTexels(size_t size, u32 alignment);

  std::unique_ptr<VKStreamBuffer> m_vertices;
  std::unique_ptr<VKStreamBuffer> m_indices;
  std::unique_ptr<VKStreamBuffer> m_uniforms;
  std::unique_ptr<VKStreamBuffer> m_texels;
  std::array<VkBufferView, NUM_TEXEL_BUFFER_FORMATS> m_texel_views = {};
  u32 m_uniform_alignment = 1;
  // The rings had no room, so the open batch is in CPU memory and will not be drawn.
  bool m_batch_dropped = false;
};
}  // namespace Vulkan
