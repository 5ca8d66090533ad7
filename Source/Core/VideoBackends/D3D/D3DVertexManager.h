// Streams each batch's vertices and indices, the shader constants and the texels that shaders
// decode into dynamic Direct3D 11 buffers, appending without waiting while there is room.

#pragma once

#include <array>

#include <d3d11_1.h>

#include "VideoBackends/D3D/D3DBase.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace DX11
{
class D3DVertexManager final : public VertexManagerBase
{
public:
  ~D3DVertexManager() override;

  bool Initialize() override;

  void UploadUtilityUniforms(const void* data, u32 size) override;
  bool UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format, u32* offset) override;
  bool UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format, u32* offset,
                             std::span<const u8> palette, TexelBufferFormat palette_format,
                             u32* palette_offset) override;

protected:
  BatchBase CommitBuffer(u32 vertex_count, u32 vertex_stride, u32 index_count) override;
  void UploadUniforms() override;

private:
  static constexpr u32 BUFFER_SIZE = 0x1C0'0000;
  static constexpr u32 TEXEL_BUFFER_SIZE = 0x100'0000;

  // As the vertex shaders declare it: a direct draw's vertex index leaves out the base vertex.
  struct BaseVertexConstants
  {
    u32 base_vertex;
    u32 padding[3];
  };
  static_assert(sizeof(BaseVertexConstants) == 16);

  static ComPtr<ID3D11Buffer> AllocateConstantBuffer(u32 size);
  bool CreateVertexStorage();
  void SetVertexStorage(u32 base_vertex);
  static void UpdateConstantBuffer(ID3D11Buffer* buffer, const void* data, u32 size);
  bool CreateTexelBufferViews();
  bool MapTexelBuffer(u32 required_size, D3D11_MAPPED_SUBRESOURCE& mapping);

  std::array<ComPtr<ID3D11Buffer>, 2> m_buffers;
  u32 m_current_buffer = 0;
  u32 m_buffer_cursor = 0;
  // Only where vertex shaders widen lines and points.
  std::array<ComPtr<ID3D11ShaderResourceView>, 2> m_buffer_views;
  ComPtr<ID3D11Buffer> m_base_vertex_buffer;
  u32 m_base_vertex = ~0u;

  ComPtr<ID3D11Buffer> m_vertex_constant_buffer;
  ComPtr<ID3D11Buffer> m_geometry_constant_buffer;
  ComPtr<ID3D11Buffer> m_pixel_constant_buffer;
  ComPtr<ID3D11Buffer> m_custom_constant_buffer;
  u64 m_custom_constant_buffer_size = 0;

  ComPtr<ID3D11Buffer> m_texel_buffer;
  std::array<ComPtr<ID3D11ShaderResourceView>, NUM_TEXEL_BUFFER_FORMATS> m_texel_buffer_views;
  u32 m_texel_buffer_offset = 0;
};
}  // namespace DX11
