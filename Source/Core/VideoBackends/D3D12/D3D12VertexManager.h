// Streams vertices, indices, shader constants and the texels that shaders decode through four
// upload rings, and hands their GPU addresses to the graphics device.

#pragma once

#include <array>

#include "VideoBackends/D3D12/Common.h"
#include "VideoBackends/D3D12/D3D12StreamBuffer.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace DX12
{
class VertexManager final : public VertexManagerBase
{
public:
  ~VertexManager() override;

  bool Initialize() override;

  void UploadUtilityUniforms(const void* data, u32 size) override;
  bool UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format, u32* offset) override;
  // Both offsets count elements of their own format, from the start of the ring.
  bool UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format, u32* offset,
                             std::span<const u8> palette, TexelBufferFormat palette_format,
                             u32* palette_offset) override;

protected:
  void ResetBuffer(u32 vertex_stride) override;
  // Ends what ResetBuffer began and must be given the same stride, or the base vertex is wrong.
  BatchBase CommitBuffer(u32 vertex_count, u32 vertex_stride, u32 index_count) override;
  void UploadUniforms() override;

private:
  void UploadAllConstants();
  // False means that the constants have already been uploaded to a new command list, so the caller
  // must skip its own upload.
  bool ReserveConstantStorage();
  bool ReserveTexelSpace(u32 size, u32 alignment);
  void BindTexelView(u32 slot, TexelBufferFormat format);

  StreamBuffer m_vertex_stream_buffer;
  StreamBuffer m_index_stream_buffer;
  StreamBuffer m_uniform_stream_buffer;
  StreamBuffer m_texel_stream_buffer;
  // One view for each element format, all of the same texel ring. An empty handle was never
  // allocated.
  std::array<DescriptorHandle, NUM_TEXEL_BUFFER_FORMATS> m_texel_buffer_views = {};
  DescriptorHandle m_vertex_srv = {};
};
}  // namespace DX12
