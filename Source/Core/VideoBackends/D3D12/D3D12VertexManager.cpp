/*
 * Copies vertices, indices, shader constants and texel data into four ring buffers and binds them
 * through the graphics device. A batch runs from ResetBuffer, which reserves the largest possible
 * batch and points the base class at it, to CommitBuffer, which keeps the part that was used. When
 * a ring is full, the list being recorded is submitted and the reservation tried again, since a
 * list can be waited for only once it is submitted. A submission starts a new list, so a draw that
 * runs out of constant space uploads all its constants again.
 */
#include "VideoBackends/D3D12/D3D12VertexManager.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Core/System.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Statistics.h"

namespace DX12
{
namespace
{
constexpr u32 VERTEX_STREAM_BUFFER_SIZE = 48 * 1024 * 1024;
constexpr u32 INDEX_STREAM_BUFFER_SIZE = 8 * 1024 * 1024;
constexpr u32 UNIFORM_STREAM_BUFFER_SIZE = 64 * 1024 * 1024;
constexpr u32 TEXEL_STREAM_BUFFER_SIZE = 16 * 1024 * 1024;
constexpr u32 CONSTANT_ALIGNMENT = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;

// Where UploadAllConstants puts the blocks, from the start of its reservation.
constexpr u32 PIXEL_CONSTANTS_OFFSET = 0;
constexpr u32 VERTEX_CONSTANTS_OFFSET = sizeof(PixelShaderConstants);
constexpr u32 GEOMETRY_CONSTANTS_OFFSET =
    Common::AlignUp(VERTEX_CONSTANTS_OFFSET + u32(sizeof(VertexShaderConstants)), 256u);
// The geometry block has the 256 bytes from 5888 to 6144. The custom block comes last because its
// size is known only at run time.
constexpr u32 CUSTOM_CONSTANTS_OFFSET = 6144;
// A constants struct that changes size stops the build here instead of letting one block run into
// the next.
static_assert(GEOMETRY_CONSTANTS_OFFSET == 5888 &&
              GEOMETRY_CONSTANTS_OFFSET + sizeof(GeometryShaderConstants) <=
                  CUSTOM_CONSTANTS_OFFSET);

// Indexed by the value of TexelBufferFormat, so the order must be that of the enumeration. The
// elements are 1, 2, 4 and 8 bytes wide, and shaders read them as plain integers.
constexpr std::array<DXGI_FORMAT, NUM_TEXEL_BUFFER_FORMATS> TEXEL_VIEW_FORMATS = {
    DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R32G32_UINT};

// These are the slot numbers given to SetConstantBuffer, 0 to 3, so they cannot be reordered here
// alone.
enum ConstantSlot : u32
{
  PIXEL_SLOT,
  VERTEX_SLOT,
  CUSTOM_SLOT,
  GEOMETRY_SLOT,
};

D3D12Gfx& Gfx()
{
  return static_cast<D3D12Gfx&>(*g_gfx);
}

// Takes committed sizes: the gaps between the blocks of UploadAllConstants count, the padding that
// a reservation adds for alignment does not.
void CountUniformBytes(u32 size)
{
  g_video_stats.frame_counters.bytes_uniform_streamed += size;
}

// The view spans the whole ring, so it is made once, and an upload only has to tell where its data
// starts. The 16 MiB texel ring seen as 8-byte elements has 2097152 of them.
bool CreateBufferView(const StreamBuffer& buffer, DXGI_FORMAT format, u32 element_size,
                      DescriptorHandle* handle, const char* failure)
{
  if (!g_dx_context->GetDescriptorHeapManager().Allocate(handle))
  {
    ALERT_WARNING("{}", failure);
    return false;
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC description = {};
  description.Format = format;
  description.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  description.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  description.Buffer = {0, buffer.GetSize() / element_size, 0, D3D12_BUFFER_SRV_FLAG_NONE};
  g_dx_context->GetDevice()->CreateShaderResourceView(buffer.GetBuffer(), &description,
                                                      handle->cpu_handle);
  return true;
}
}  // namespace

// Must run while g_dx_context still exists. The descriptors are handed to the current command list
// and not freed at once, because lists in flight may still refer to them.
VertexManager::~VertexManager()
{
  for (const DescriptorHandle& view : m_texel_buffer_views)
  {
    // Handles stay empty when Initialize stopped before it reached them.
    if (!view.IsEmpty())
      g_dx_context->DeferDescriptorDestruction(g_dx_context->GetDescriptorHeapManager(),
                                               view.index);
  }
  if (!m_vertex_srv.IsEmpty())
  {
    g_dx_context->DeferDescriptorDestruction(g_dx_context->GetDescriptorHeapManager(),
                                             m_vertex_srv.index);
  }
}

bool VertexManager::Initialize()
{
  if (!VertexManagerBase::Initialize())
    return false;

  if (!m_vertex_stream_buffer.AllocateBuffer(VERTEX_STREAM_BUFFER_SIZE) ||
      !m_index_stream_buffer.AllocateBuffer(INDEX_STREAM_BUFFER_SIZE) ||
      !m_uniform_stream_buffer.AllocateBuffer(UNIFORM_STREAM_BUFFER_SIZE) ||
      !m_texel_stream_buffer.AllocateBuffer(TEXEL_STREAM_BUFFER_SIZE))
  {
    ALERT_WARNING("Failed to allocate streaming buffers");
    return false;
  }

  for (u32 format = 0; format < NUM_TEXEL_BUFFER_FORMATS; ++format)
  {
    if (!CreateBufferView(m_texel_stream_buffer, TEXEL_VIEW_FORMATS[format],
                          GetTexelBufferElementSize(TexelBufferFormat(format)),
                          &m_texel_buffer_views[format],
                          "Failed to allocate descriptor for texel buffer"))
    {
      return false;
    }
  }
  // Shows the same vertex ring as 32-bit words, for vertex shaders that fetch their data
  // themselves instead of through the input assembler.
  if (!CreateBufferView(m_vertex_stream_buffer, DXGI_FORMAT_R32_UINT, 4, &m_vertex_srv,
                        "Failed to allocate descriptor for vertex srv"))
  {
    return false;
  }

  // Gives all four constant slots an address before the first draw. From then on UploadUniforms
  // can send just what changed.
  UploadAllConstants();
  return true;
}

// The size of the batch is not known yet, so the maximum is reserved. Aligning to the stride makes
// the start a whole number of vertices from the beginning of the ring, which CommitBuffer relies
// on.
void VertexManager::ResetBuffer(u32 vertex_stride)
{
  const bool has_vertices = m_vertex_stream_buffer.ReserveMemory(MAXVBUFFERSIZE, vertex_stride);
  const bool has_indices =
      m_index_stream_buffer.ReserveMemory(MAXIBUFFERSIZE * sizeof(u16), sizeof(u16));
  if (!has_vertices || !has_indices)
  {
    LOG_WARNING(Video, "Executing command list while waiting for space in vertex/index buffer");
    D3D12Gfx::ExecuteCommandList(false);
    // Only a ring that failed is asked again. The other one keeps its reservation, which a
    // submission does not disturb because nothing has been committed to it.
    if ((!has_vertices && !m_vertex_stream_buffer.ReserveMemory(MAXVBUFFERSIZE, vertex_stride)) ||
        (!has_indices &&
         !m_index_stream_buffer.ReserveMemory(MAXIBUFFERSIZE * sizeof(u16), sizeof(u16))))
    {
      ALERT_WARNING("Failed to allocate space in streaming buffers for pending draw");
      // The batch goes nowhere rather than outside the rings.
      VertexManagerBase::ResetBuffer(vertex_stride);
      return;
    }
  }

  // The base is the start of the ring, not of this batch. Writing begins at the reservation and
  // must stop MAXVBUFFERSIZE bytes later.
  m_base_buffer_pointer = m_vertex_stream_buffer.GetHostPointer();
  m_cur_buffer_pointer = m_vertex_stream_buffer.GetCurrentHostPointer();
  m_end_buffer_pointer = m_cur_buffer_pointer + MAXVBUFFERSIZE;
  m_index_generator.Start(reinterpret_cast<u16*>(m_index_stream_buffer.GetCurrentHostPointer()));
}

VertexManagerBase::BatchBase VertexManager::CommitBuffer(u32 vertex_count, u32 vertex_stride,
                                                         u32 index_count)
{
  // The start has to be read before CommitMemory moves the offsets. If the ring stood at byte 100
  // and the stride is 24, ResetBuffer moved it to 120, so the base vertex is 5. A stride of 0
  // would divide by zero and gets base 0.
  const BatchBase base = {
      .vertex = vertex_stride == 0 ? 0 : m_vertex_stream_buffer.GetCurrentOffset() / vertex_stride,
      .index = m_index_stream_buffer.GetCurrentOffset() / u32(sizeof(u16))};

  const u32 vertex_bytes = vertex_count * vertex_stride;
  const u32 index_bytes = index_count * u32(sizeof(u16));
  // Just the bytes in use are kept; the rest of the large reservation is free for the next batch.
  m_vertex_stream_buffer.CommitMemory(vertex_bytes);
  m_index_stream_buffer.CommitMemory(index_bytes);
  g_video_stats.frame_counters.bytes_vertex_streamed += vertex_bytes;
  g_video_stats.frame_counters.bytes_index_streamed += index_bytes;

  // The bindings cover the rings from their first byte, and the returned base picks out the batch.
  // The addresses therefore stay the same from one batch to the next.
  Gfx().SetVertexBuffer(m_vertex_stream_buffer.GetGPUPointer(), m_vertex_srv.cpu_handle,
                        vertex_stride, m_vertex_stream_buffer.GetSize());
  Gfx().SetIndexBuffer(m_index_stream_buffer.GetGPUPointer(), m_index_stream_buffer.GetSize(),
                       DXGI_FORMAT_R16_UINT);
  return base;
}

// Sends all the blocks whether they changed or not, for a command list that has no constants bound
// yet. It does not submit a list itself, so ReserveConstantStorage can call it right after a
// submission without recursion.
void VertexManager::UploadAllConstants()
{
  Core::System& system = Core::System::GetInstance();
  PixelShaderManager& pixel = system.GetPixelShaderManager();
  VertexShaderManager& vertex = system.GetVertexShaderManager();
  GeometryShaderManager& geometry = system.GetGeometryShaderManager();

  const u32 custom_size = u32(pixel.custom_constants.size());
  const u32 total = CUSTOM_CONSTANTS_OFFSET + custom_size;
  // One reservation holds all the blocks, because their offsets are fixed distances from a common
  // start.
  if (!m_uniform_stream_buffer.ReserveMemory(total, CONSTANT_ALIGNMENT))
  {
    ALERT_WARNING("Failed to allocate space for constants in streaming buffer");
    return;
  }

  u8* const host = m_uniform_stream_buffer.GetCurrentHostPointer();
  const D3D12_GPU_VIRTUAL_ADDRESS gpu = m_uniform_stream_buffer.GetCurrentGPUPointer();
  std::memcpy(host + PIXEL_CONSTANTS_OFFSET, &pixel.constants, sizeof(pixel.constants));
  std::memcpy(host + VERTEX_CONSTANTS_OFFSET, &vertex.constants, sizeof(vertex.constants));
  std::memcpy(host + GEOMETRY_CONSTANTS_OFFSET, &geometry.constants, sizeof(geometry.constants));
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (custom_size != 0)
    std::memcpy(host + CUSTOM_CONSTANTS_OFFSET, pixel.custom_constants.data(), custom_size);

  D3D12Gfx& gfx = Gfx();
  gfx.SetConstantBuffer(PIXEL_SLOT, gpu + PIXEL_CONSTANTS_OFFSET);
  gfx.SetConstantBuffer(VERTEX_SLOT, gpu + VERTEX_CONSTANTS_OFFSET);
  gfx.SetConstantBuffer(CUSTOM_SLOT, gpu + CUSTOM_CONSTANTS_OFFSET);
  gfx.SetConstantBuffer(GEOMETRY_SLOT, gpu + GEOMETRY_CONSTANTS_OFFSET);

  // The whole span is committed in one go, after the pointers taken above have been used.
  m_uniform_stream_buffer.CommitMemory(total);
  CountUniformBytes(total);
  pixel.dirty = false;
  vertex.dirty = false;
  geometry.dirty = false;
}

// On true, the room lies at the current offset of the ring, and one commit uses it up. On false,
// the old list is gone and its bindings with it, so the blocks that had not changed had to be sent
// as well.
bool VertexManager::ReserveConstantStorage()
{
  const u32 custom_size =
      u32(Core::System::GetInstance().GetPixelShaderManager().custom_constants.size());
  if (m_uniform_stream_buffer.ReserveMemory(custom_size + sizeof(VertexShaderConstants),
                                            CONSTANT_ALIGNMENT))
  {
    return true;
  }
  LOG_WARNING(Video, "Executing command list while waiting for space in uniform buffer");
  D3D12Gfx::ExecuteCommandList(false);
  UploadAllConstants();
  return false;
}

void VertexManager::UploadUniforms()
{
  Core::System& system = Core::System::GetInstance();
  PixelShaderManager& pixel = system.GetPixelShaderManager();
  VertexShaderManager& vertex = system.GetVertexShaderManager();
  GeometryShaderManager& geometry = system.GetGeometryShaderManager();

  // Needs a reservation made just before. The address is bound and the data copied ahead of the
  // commit, because the commit moves both current pointers past the block.
  const auto upload = [this](u32 slot, const void* data, u32 size) {
    Gfx().SetConstantBuffer(slot, m_uniform_stream_buffer.GetCurrentGPUPointer());
    std::memcpy(m_uniform_stream_buffer.GetCurrentHostPointer(), data, size);
    m_uniform_stream_buffer.CommitMemory(size);
    CountUniformBytes(size);
  };

  // Each block makes its own reservation. Should one fail, UploadAllConstants clears the flags of
  // the vertex, geometry and pixel blocks, and the checks that follow find nothing left to do for
  // them.
  if (vertex.dirty && ReserveConstantStorage())
  {
    upload(VERTEX_SLOT, &vertex.constants, sizeof(vertex.constants));
    vertex.dirty = false;
  }
  if (geometry.dirty && ReserveConstantStorage())
  {
    upload(GEOMETRY_SLOT, &geometry.constants, sizeof(geometry.constants));
    geometry.dirty = false;
  }
  if (ReserveConstantStorage())
  {
    if (pixel.dirty)
    {
      upload(PIXEL_SLOT, &pixel.constants, sizeof(pixel.constants));
      pixel.dirty = false;
    }
    // Reserves again because the pixel block may have used up the reservation above.
    if (pixel.custom_constants_dirty && ReserveConstantStorage())
    {
      upload(CUSTOM_SLOT, pixel.custom_constants.data(), u32(pixel.custom_constants.size()));
      pixel.custom_constants_dirty = false;
    }
  }
}

// Takes over slots that hold the constants of ordinary draws, so those are invalidated and get
// uploaded again before they are next needed.
void VertexManager::UploadUtilityUniforms(const void* data, u32 size)
{
  InvalidateShaderConstants();
  if (!m_uniform_stream_buffer.ReserveMemory(size, CONSTANT_ALIGNMENT))
  {
    LOG_WARNING(Video, "Executing command buffer while waiting for ext space in uniform buffer");
    D3D12Gfx::ExecuteCommandList(false);
    if (!m_uniform_stream_buffer.ReserveMemory(size, CONSTANT_ALIGNMENT))
      return;
  }

  D3D12Gfx& gfx = Gfx();
  const D3D12_GPU_VIRTUAL_ADDRESS gpu = m_uniform_stream_buffer.GetCurrentGPUPointer();
  // One block serves the three slots, so the pixel and vertex shaders of a utility draw read the
  // same data.
  gfx.SetConstantBuffer(PIXEL_SLOT, gpu);
  gfx.SetConstantBuffer(VERTEX_SLOT, gpu);
  gfx.SetConstantBuffer(CUSTOM_SLOT, gpu);
  std::memcpy(m_uniform_stream_buffer.GetCurrentHostPointer(), data, size);
  m_uniform_stream_buffer.CommitMemory(size);
  CountUniformBytes(size);
}

// May submit the command list. Callers therefore reserve before they bind a view, so that the
// binding belongs to the list that will hold the draw.
bool VertexManager::ReserveTexelSpace(u32 size, u32 alignment)
{
  if (m_texel_stream_buffer.ReserveMemory(size, alignment))
    return true;
  LOG_WARNING(Video, "Submitting command buffer while waiting for space in texel buffer");
  D3D12Gfx::ExecuteCommandList(false);
  if (m_texel_stream_buffer.ReserveMemory(size, alignment))
    return true;
  ALERT_WARNING("Failed to allocate {} bytes from texel buffer", size);
  return false;
}

void VertexManager::BindTexelView(u32 slot, TexelBufferFormat format)
{
  Gfx().SetTextureDescriptor(slot, m_texel_buffer_views[u32(format)].cpu_handle);
}

bool VertexManager::UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format,
                                      u32* offset)
{
  const u32 size = u32(data.size());
  // Data larger than the ring can never fit, so it is refused without submitting a list for
  // nothing.
  if (data.size() > m_texel_stream_buffer.GetSize())
    return false;
  const u32 element_size = GetTexelBufferElementSize(format);
  if (!ReserveTexelSpace(size, element_size))
    return false;

  // The caller gets the start in elements, not bytes: 4-byte texels at byte 4096 start at element
  // 1024. It is read before the commit moves it on.
  std::memcpy(m_texel_stream_buffer.GetCurrentHostPointer(), data.data(), size);
  *offset = m_texel_stream_buffer.GetCurrentOffset() / element_size;
  m_texel_stream_buffer.CommitMemory(size);
  CountUniformBytes(size);
  BindTexelView(0, format);
  return true;
}

// Puts the texels and their palette in one reservation. With two separate ones, the second could
// submit the list and leave the first upload bound in the old one.
bool VertexManager::UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format,
                                          u32* offset, std::span<const u8> palette,
                                          TexelBufferFormat palette_format, u32* palette_offset)
{
  const u32 element_size = GetTexelBufferElementSize(format);
  const u32 entry_size = GetTexelBufferElementSize(palette_format);
  // Rounds up to a whole palette entry. For 5 bytes of texels and 2-byte entries the palette
  // starts at byte 6; with the reservation at byte 16 its offset is (16 + 6) / 2 = 11.
  const u32 palette_start = Common::AlignUp(u32(data.size()), entry_size);
  // Added up in 64 bits, so that large inputs cannot wrap around and pass the check. The extra
  // entry covers the gap before the palette, which is at most one byte less than an entry.
  const u64 reserve = u64{data.size()} + entry_size + palette.size();
  if (reserve > m_texel_stream_buffer.GetSize())
    return false;
  // Each offset counts whole elements of its own view, so the start must be a whole element of
  // both: after an upload of an odd number of bytes, 2-byte entries would be read a byte early.
  if (!ReserveTexelSpace(u32(reserve), std::max(element_size, entry_size)))
    return false;

  u8* const destination = m_texel_stream_buffer.GetCurrentHostPointer();
  std::memcpy(destination, data.data(), data.size());
  std::memcpy(destination + palette_start, palette.data(), palette.size());
  const u32 start = m_texel_stream_buffer.GetCurrentOffset();
  *offset = start / element_size;
  *palette_offset = (start + palette_start) / entry_size;
  // Never more than was reserved: in the example above, 6 bytes and the palette against 5 + 2 and
  // the palette.
  const u32 written = palette_start + u32(palette.size());
  m_texel_stream_buffer.CommitMemory(written);
  CountUniformBytes(written);
  // The shader finds the texels in slot 0 and the palette in slot 1, each through the view of its
  // own format.
  BindTexelView(0, format);
  BindTexelView(1, palette_format);
  return true;
}
}  // namespace DX12
