/*
 * Streams vertices, indices, shader constants and texel data from the CPU into dynamic Direct3D
 * buffers and hands the resulting bindings to the state manager. Initialize must succeed first,
 * since the upload methods use the buffers and views it makes. Geometry and texel data are
 * appended behind a cursor, and a discarding map starts again at zero when the space runs out, so
 * the GPU can go on reading earlier data. CommitBuffer returns where a batch landed, and the texel
 * uploads return offsets counted in elements of the bound view. Constant buffers are instead
 * replaced whole, and UploadUniforms rewrites only the blocks marked dirty.
 */
#include "VideoBackends/D3D/D3DVertexManager.h"

#include <algorithm>
#include <cstring>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Core/System.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/VideoConfig.h"

namespace DX11
{
namespace
{
// Indexed by TexelBufferFormat, so the order must match that enumeration; the elements are 1, 2, 4
// and 8 bytes wide.
constexpr std::array<DXGI_FORMAT, NUM_TEXEL_BUFFER_FORMATS> TEXEL_BUFFER_FORMATS = {
    DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R32G32_UINT};

// Reports failure through the HRESULT alone. Whatever the ComPtr held before is released first.
HRESULT CreateDynamicBuffer(u32 size, UINT bind_flags, UINT misc_flags,
                            ComPtr<ID3D11Buffer>& buffer)
{
  const CD3D11_BUFFER_DESC description(size, bind_flags, D3D11_USAGE_DYNAMIC,
                                       D3D11_CPU_ACCESS_WRITE, misc_flags);
  return D3D::device->CreateBuffer(&description, nullptr, buffer.ReleaseAndGetAddressOf());
}

// Constants is deduced from the manager passed in, so the size uploaded always matches the block.
// A clean block costs nothing, because the buffer still holds its last contents.
template <typename Constants>
void UploadBlock(ID3D11Buffer* buffer, ConstantBlock<Constants>& block,
                 void (*upload)(ID3D11Buffer*, const void*, u32))
{
  if (!block.dirty)
    return;
  upload(buffer, &block.constants, sizeof(Constants));
  block.dirty = false;
}
}  // namespace

D3DVertexManager::~D3DVertexManager() = default;

// Returns null on failure, which callers test for.
ComPtr<ID3D11Buffer> D3DVertexManager::AllocateConstantBuffer(u32 size)
{
  // Direct3D 11 takes constant buffers only in multiples of 16 bytes, so a size of 20 becomes 32.
  const u32 rounded = Common::AlignUp(size, 16u);
  const CD3D11_BUFFER_DESC description(rounded, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DYNAMIC,
                                       D3D11_CPU_ACCESS_WRITE);
  ComPtr<ID3D11Buffer> buffer;
  const HRESULT hr = D3D::device->CreateBuffer(&description, nullptr, buffer.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create shader constant buffer (size={}): {}", rounded,
             DX11HResult{hr});
  if (FAILED(hr))
    return nullptr;
  D3DCommon::SetDebugObjectName(buffer.Get(), "constant buffer");
  return buffer;
}

// Discarding gives the buffer fresh storage, so draws already queued keep the values they were
// issued with. The old contents are lost, so data must hold everything the shader reads, and size
// must not exceed what the buffer was allocated with.
void D3DVertexManager::UpdateConstantBuffer(ID3D11Buffer* buffer, const void* data, u32 size)
{
  D3D11_MAPPED_SUBRESOURCE mapping;
  if (FAILED(D3D::context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapping)))
    return;
  std::memcpy(mapping.pData, data, size);
  D3D::context->Unmap(buffer, 0);
  g_video_stats.frame_counters.bytes_uniform_streamed += size;
}

// Lays one view per format over the same texel buffer. Each starts at element 0 and spans the
// whole buffer, so an upload picks its view by format and finds its data by offset alone.
bool D3DVertexManager::CreateTexelBufferViews()
{
  for (u32 format = 0; format < NUM_TEXEL_BUFFER_FORMATS; ++format)
  {
    D3D11_SHADER_RESOURCE_VIEW_DESC description = {};
    description.Format = TEXEL_BUFFER_FORMATS[format];
    description.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    description.BufferEx = {
        0, TEXEL_BUFFER_SIZE / GetTexelBufferElementSize(TexelBufferFormat(format)), 0};
    const HRESULT hr = D3D::device->CreateShaderResourceView(
        m_texel_buffer.Get(), &description, m_texel_buffer_views[format].GetAddressOf());
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create SRV for texel buffer: {}", DX11HResult{hr});
    if (FAILED(hr))
      return false;
  }
  return true;
}

// Needs m_buffers to exist already, made with the shader resource bind flag and the raw view flag.
bool D3DVertexManager::CreateVertexStorage()
{
  for (u32 i = 0; i < m_buffers.size(); ++i)
  {
    D3D11_SHADER_RESOURCE_VIEW_DESC description = {};
    description.Format = DXGI_FORMAT_R32_TYPELESS;
    description.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    // Raw views must be R32_TYPELESS and count 4-byte words, hence the division of the byte size.
    description.BufferEx = {0, BUFFER_SIZE / sizeof(u32), D3D11_BUFFEREX_SRV_FLAG_RAW};
    const HRESULT hr = D3D::device->CreateShaderResourceView(m_buffers[i].Get(), &description,
                                                             m_buffer_views[i].GetAddressOf());
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create SRV for vertex buffer: {}", DX11HResult{hr});
    if (FAILED(hr))
      return false;
  }
  m_base_vertex_buffer = AllocateConstantBuffer(sizeof(BaseVertexConstants));
  return m_base_vertex_buffer != nullptr;
}

void D3DVertexManager::SetVertexStorage(u32 base_vertex)
{
  // The constant buffer exists only if Initialize found the expansion supported; the setting is
  // tested at each batch because it can be off even then.
  if (!m_base_vertex_buffer || !g_active_video_config.UsesVSForLinePointExpansion())
    return;
  // Batches that begin at the same vertex index share the constants already in the buffer.
  if (base_vertex != m_base_vertex)
  {
    const BaseVertexConstants constants = {.base_vertex = base_vertex};
    UpdateConstantBuffer(m_base_vertex_buffer.Get(), &constants, sizeof(constants));
    m_base_vertex = base_vertex;
  }
  // The view has to belong to the buffer the batch was written to, so CommitBuffer calls this
  // after any switch of buffers.
  D3D::stateman->SetVertexStorage(m_buffer_views[m_current_buffer].Get(),
                                  m_base_vertex_buffer.Get());
}

bool D3DVertexManager::Initialize()
{
  if (!VertexManagerBase::Initialize())
    return false;

  // A vertex shader that widens lines and points reads the vertices itself.
  const bool vertex_storage = g_backend_info.bSupportsVSLinePointExpand;
  // Vertices and indices share each buffer, so both bind flags are needed.
  const UINT bind_flags = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER |
                          (vertex_storage ? D3D11_BIND_SHADER_RESOURCE : 0);
  const UINT misc_flags = vertex_storage ? D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS : 0;
  for (ComPtr<ID3D11Buffer>& buffer : m_buffers)
  {
    const HRESULT hr = CreateDynamicBuffer(BUFFER_SIZE, bind_flags, misc_flags, buffer);
    ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create buffer: {}", DX11HResult{hr});
    if (FAILED(hr))
      return false;
    D3DCommon::SetDebugObjectName(buffer.Get(), "Buffer of VertexManager");
  }
  if (vertex_storage && !CreateVertexStorage())
    return false;

  m_vertex_constant_buffer = AllocateConstantBuffer(sizeof(VertexShaderConstants));
  m_geometry_constant_buffer = AllocateConstantBuffer(sizeof(GeometryShaderConstants));
  m_pixel_constant_buffer = AllocateConstantBuffer(sizeof(PixelShaderConstants));
  if (!m_vertex_constant_buffer || !m_geometry_constant_buffer || !m_pixel_constant_buffer)
    return false;

  // The texel buffer is read through typed views, so it needs no raw view flag.
  const HRESULT hr =
      CreateDynamicBuffer(TEXEL_BUFFER_SIZE, D3D11_BIND_SHADER_RESOURCE, 0, m_texel_buffer);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating texel buffer failed: {}", DX11HResult{hr});
  return SUCCEEDED(hr) && CreateTexelBufferViews();
}

VertexManagerBase::BatchBase D3DVertexManager::CommitBuffer(u32 vertex_count, u32 vertex_stride,
                                                            u32 index_count)
{
  // Draws address vertices by index from the start of the buffer, so the batch must begin at a
  // whole multiple of its stride. With a stride of 12, a cursor at 100 moves to 108, which is
  // vertex 9. A stride of 0 has no multiple to align to.
  if (vertex_stride != 0)
    m_buffer_cursor = Common::AlignUp(m_buffer_cursor, vertex_stride);
  // The indices after the vertices must start on an even byte.
  const u32 vertex_bytes = Common::AlignUp(vertex_count * vertex_stride, 2u);
  const u32 index_bytes = index_count * u32(sizeof(u16));

  // Mapping without overwrite promises not to touch bytes that queued draws may read. The cursor
  // keeps that promise by only moving forward until the buffer is discarded.
  D3D11_MAP map_type = D3D11_MAP_WRITE_NO_OVERWRITE;
  if (m_buffer_cursor + vertex_bytes + index_bytes >= BUFFER_SIZE)
  {
    // Flips between buffers 0 and 1. A batch that would exactly fill the buffer also switches.
    m_current_buffer ^= 1;
    m_buffer_cursor = 0;
    map_type = D3D11_MAP_WRITE_DISCARD;
  }

  // Taken after the possible switch, as that moves the cursor. Five vertices of 12 bytes at cursor
  // 108 give vertex 9 and, with the indices at byte 168, index 84.
  const BatchBase base = {.vertex = vertex_stride == 0 ? 0 : m_buffer_cursor / vertex_stride,
                          .index = (m_buffer_cursor + vertex_bytes) / u32(sizeof(u16))};

  ID3D11Buffer* const buffer = m_buffers[m_current_buffer].Get();
  D3D11_MAPPED_SUBRESOURCE mapping;
  if (SUCCEEDED(D3D::context->Map(buffer, 0, map_type, 0, &mapping)))
  {
    u8* const destination = static_cast<u8*>(mapping.pData) + m_buffer_cursor;
    std::memcpy(destination, GetCPUVertexBuffer().data(), vertex_count * vertex_stride);
    std::memcpy(destination + vertex_bytes, GetCPUIndexBuffer().data(), index_bytes);
    D3D::context->Unmap(buffer, 0);
  }
  m_buffer_cursor += vertex_bytes + index_bytes;
  g_video_stats.frame_counters.bytes_vertex_streamed += vertex_bytes;
  g_video_stats.frame_counters.bytes_index_streamed += index_bytes;

  // The byte offset stays 0 because the returned base vertex already carries the batch's position;
  // using both would count it twice.
  D3D::stateman->SetVertexBuffer(buffer, vertex_stride, 0);
  D3D::stateman->SetIndexBuffer(buffer);
  SetVertexStorage(base.vertex);
  return base;
}

// Binds the buffers even when nothing was dirty, because UploadUtilityUniforms points all three
// stages at the vertex constant buffer.
void D3DVertexManager::UploadUniforms()
{
  Core::System& system = Core::System::GetInstance();
  PixelShaderManager& pixel = system.GetPixelShaderManager();
  UploadBlock(m_vertex_constant_buffer.Get(), system.GetVertexShaderManager(),
              UpdateConstantBuffer);
  UploadBlock(m_geometry_constant_buffer.Get(), system.GetGeometryShaderManager(),
              UpdateConstantBuffer);
  UploadBlock(m_pixel_constant_buffer.Get(), pixel, UpdateConstantBuffer);

  if (pixel.custom_constants_dirty && !pixel.custom_constants.empty())
  {
    // The buffer only grows: after 64 bytes, a 40-byte set reuses it. A failed allocation records
    // size 0, so the next dirty set tries again.
    if (pixel.custom_constants.size() > m_custom_constant_buffer_size)
    {
      m_custom_constant_buffer = AllocateConstantBuffer(u32(pixel.custom_constants.size()));
      m_custom_constant_buffer_size = m_custom_constant_buffer ? pixel.custom_constants.size() : 0;
    }
    if (m_custom_constant_buffer)
    {
      UpdateConstantBuffer(m_custom_constant_buffer.Get(), pixel.custom_constants.data(),
                           u32(pixel.custom_constants.size()));
    }
    pixel.custom_constants_dirty = false;
  }

  // With pixel lighting on, the pixel shader also reads the vertex constants, through its second
  // slot.
  D3D::stateman->SetPixelConstants(
      m_pixel_constant_buffer.Get(),
      g_active_video_config.EnablePixelLighting ? m_vertex_constant_buffer.Get() : nullptr);
  D3D::stateman->SetVertexConstants(m_vertex_constant_buffer.Get());
  D3D::stateman->SetGeometryConstants(m_geometry_constant_buffer.Get());
  D3D::stateman->SetCustomConstants(m_custom_constant_buffer.Get());
}

// Borrows the vertex constant buffer for all three stages, so data must fit in it. The regular
// constants there are overwritten, which is why they are invalidated first.
void D3DVertexManager::UploadUtilityUniforms(const void* data, u32 size)
{
  InvalidateShaderConstants();
  UpdateConstantBuffer(m_vertex_constant_buffer.Get(), data, size);
  D3D::stateman->SetVertexConstants(m_vertex_constant_buffer.Get());
  D3D::stateman->SetGeometryConstants(m_vertex_constant_buffer.Get());
  D3D::stateman->SetPixelConstants(m_vertex_constant_buffer.Get());
}

// Makes room for required_size bytes at m_texel_buffer_offset, which may drop to 0 here. Callers
// must therefore align the offset before the call and read it only afterwards. Zero suits every
// element size, and an upload that ends exactly at the buffer's end still fits.
bool D3DVertexManager::MapTexelBuffer(u32 required_size, D3D11_MAPPED_SUBRESOURCE& mapping)
{
  D3D11_MAP map_type = D3D11_MAP_WRITE_NO_OVERWRITE;
  if (m_texel_buffer_offset + required_size > TEXEL_BUFFER_SIZE)
  {
    map_type = D3D11_MAP_WRITE_DISCARD;
    m_texel_buffer_offset = 0;
  }
  const HRESULT hr = D3D::context->Map(m_texel_buffer.Get(), 0, map_type, 0, &mapping);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to map texel buffer: {}", DX11HResult{hr});
  return SUCCEEDED(hr);
}

// On failure, offset is left unwritten and no texture is bound.
bool D3DVertexManager::UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format,
                                         u32* offset)
{
  if (data.size() > TEXEL_BUFFER_SIZE)
    return false;

  const u32 size = u32(data.size());
  const u32 element_size = GetTexelBufferElementSize(format);
  // After a 3-byte upload, 2-byte elements start at byte 4, and the offset returned is 2.
  m_texel_buffer_offset = Common::AlignUp(m_texel_buffer_offset, element_size);
  D3D11_MAPPED_SUBRESOURCE mapping;
  if (!MapTexelBuffer(size, mapping))
    return false;

  std::memcpy(static_cast<u8*>(mapping.pData) + m_texel_buffer_offset, data.data(), size);
  *offset = m_texel_buffer_offset / element_size;
  m_texel_buffer_offset += size;
  g_video_stats.frame_counters.bytes_uniform_streamed += size;
  D3D::context->Unmap(m_texel_buffer.Get(), 0);

  D3D::stateman->SetTexture(0, m_texel_buffer_views[u32(format)].Get());
  return true;
}

// Both parts go through a single map, since a discard between two separate uploads would throw the
// first part away.
bool D3DVertexManager::UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format,
                                             u32* offset, std::span<const u8> palette,
                                             TexelBufferFormat palette_format, u32* palette_offset)
{
  const u32 element_size = GetTexelBufferElementSize(format);
  const u32 entry_size = GetTexelBufferElementSize(palette_format);
  // One extra entry leaves room for the padding before the palette, which is at most entry_size -
  // 1 bytes. The cursor later advances only by the bytes really used.
  const u32 total = u32(data.size() + palette.size()) + entry_size;
  if (data.size() + palette.size() + entry_size > TEXEL_BUFFER_SIZE)
    return false;

  // Each offset counts whole elements of its own view, so the start must be a whole element of
  // both: after an upload of an odd number of bytes, 2-byte entries would be read a byte early.
  m_texel_buffer_offset =
      Common::AlignUp(m_texel_buffer_offset, std::max(element_size, entry_size));
  D3D11_MAPPED_SUBRESOURCE mapping;
  if (!MapTexelBuffer(total, mapping))
    return false;

  // With 5 bytes of 1-byte data, 2-byte entries and the cursor at 7, the start moves to 8 and the
  // palette to 6 bytes after it. The offsets returned are 8 and (8 + 6) / 2 = 7.
  const u32 palette_start = Common::AlignUp(u32(data.size()), entry_size);
  u8* const destination = static_cast<u8*>(mapping.pData) + m_texel_buffer_offset;
  std::memcpy(destination, data.data(), data.size());
  std::memcpy(destination + palette_start, palette.data(), palette.size());
  *offset = m_texel_buffer_offset / element_size;
  *palette_offset = (m_texel_buffer_offset + palette_start) / entry_size;
  m_texel_buffer_offset += palette_start + u32(palette.size());
  g_video_stats.frame_counters.bytes_uniform_streamed += palette_start + u32(palette.size());
  D3D::context->Unmap(m_texel_buffer.Get(), 0);

  D3D::stateman->SetTexture(0, m_texel_buffer_views[u32(format)].Get());
  D3D::stateman->SetTexture(1, m_texel_buffer_views[u32(palette_format)].Get());
  return true;
}
}  // namespace DX11
