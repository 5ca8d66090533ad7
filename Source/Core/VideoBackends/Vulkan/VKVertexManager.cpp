/*
 * Hands the CPU's data to the GPU by writing it into ring buffers. ResetBuffer opens a batch by
 * reserving the largest space it could need and pointing the base class's writers straight into
 * the rings, and CommitBuffer closes it by keeping only what was used. Uniform and texel uploads
 * reserve, copy and commit in one go, then tell StateTracker where the data lies. Any reservation
 * may submit the command buffer to gain room. If a batch gets no room, m_batch_dropped makes
 * CommitBuffer and DrawCurrentBatch pass over it.
 */
#include "VideoBackends/Vulkan/VKVertexManager.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Core/System.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Statistics.h"

namespace Vulkan
{
namespace
{
// The sizes are in bytes: 48 << 20 is 48 MiB.
constexpr u32 VERTEX_RING_SIZE = 48 << 20;
constexpr u32 INDEX_RING_SIZE = 8 << 20;
constexpr u32 UNIFORM_RING_SIZE = 64 << 20;
constexpr u32 TEXEL_RING_SIZE = 16 << 20;

// The order must match the values of TexelBufferFormat, which index the views made from this list.
constexpr std::array<VkFormat, NUM_TEXEL_BUFFER_FORMATS> TEXEL_FORMATS = {
    VK_FORMAT_R8_UINT, VK_FORMAT_R16_UINT, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R32G32_UINT};

// Refers to a shader manager's own data and flag and copies neither, so clearing dirty here clears
// it in the manager.
struct UniformBlock
{
  GXUniformBuffer binding;
  std::span<const u8> bytes;
  bool& dirty;
};

template <typename Constants>
UniformBlock Describe(GXUniformBuffer binding, ConstantBlock<Constants>& block)
{
  return {binding, {reinterpret_cast<const u8*>(&block.constants), sizeof(Constants)}, block.dirty};
}

std::array<UniformBlock, NUM_GX_UNIFORM_BUFFERS> GetUniformBlocks()
{
  Core::System& system = Core::System::GetInstance();
  PixelShaderManager& pixel = system.GetPixelShaderManager();
  return {Describe(GXUniformBuffer::Pixel, pixel),
          Describe(GXUniformBuffer::Vertex, system.GetVertexShaderManager()),
          Describe(GXUniformBuffer::Geometry, system.GetGeometryShaderManager()),
          {GXUniformBuffer::Custom, pixel.custom_constants, pixel.custom_constants_dirty}};
}

void MarkUniformsDirty()
{
  // The blocks are const, but dirty is a reference, so the managers' flags are set through it.
  // Arrays fetched earlier see the change too.
  for (const UniformBlock& block : GetUniformBlocks())
    block.dirty = true;
}

void CountUniformBytes(size_t size)
{
  g_video_stats.frame_counters.bytes_uniform_streamed += s32(size);
}
}  // namespace

// The views go in the body because m_texels, the buffer they look into, is destroyed only after
// it. Views that were not created are null, which Vulkan ignores, so a failed Initialize needs no
// special care.
VKVertexManager::~VKVertexManager()
{
  for (const VkBufferView view : m_texel_views)
    vkDestroyBufferView(GetDevice(), view, nullptr);
}

bool VKVertexManager::Initialize()
{
  if (!VertexManagerBase::Initialize())
    return false;

  m_vertices = VKStreamBuffer::Create(
      VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VERTEX_RING_SIZE);
  m_indices = VKStreamBuffer::Create(VK_BUFFER_USAGE_INDEX_BUFFER_BIT, INDEX_RING_SIZE);
  m_uniforms = VKStreamBuffer::Create(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, UNIFORM_RING_SIZE);
  if (!m_vertices || !m_indices || !m_uniforms)
  {
    ALERT_WARNING("Failed to allocate streaming buffers");
    return false;
  }
  if (!CreateTexelBuffer())
    return false;

  // Must be set before the first upload, which would otherwise place the blocks with an alignment
  // of 1. Marking the blocks dirty makes that upload cover them whatever state the managers' flags
  // are in.
  m_uniform_alignment = g_vulkan_context->GetDeviceInfo().uniformBufferAlignment;
  MarkUniformsDirty();
  UploadUniforms();

  // No descriptor is left without something to point at.
  StateTracker& tracker = *StateTracker::GetInstance();
  tracker.SetVertexBuffer(m_vertices->GetBuffer());
  tracker.SetIndexBuffer(m_indices->GetBuffer());
  tracker.SetUtilityUniformBuffer(m_uniforms->GetBuffer(), 0, sizeof(VertexShaderConstants));
  for (u32 i = 0; i < NUM_TEXEL_BUFFERS; ++i)
    tracker.SetTexelBuffer(i, m_texel_views[u32(TexelBufferFormat::R8)]);
  return true;
}

bool VKVertexManager::CreateTexelBuffer()
{
  // The smallest texel is a byte.
  const u32 limit = g_vulkan_context->GetDeviceInfo().limits.maxTexelBufferElements;
  // The device's limit counts texels, and with one byte per texel it is also a limit in bytes. A
  // limit of 65536 gives a ring of 65536 bytes in place of 16 MiB, and ReserveTexels turns away
  // what does not fit.
  m_texels = VKStreamBuffer::Create(VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
                                    std::min(TEXEL_RING_SIZE, limit));
  if (!m_texels)
  {
    ALERT_WARNING("Failed to allocate streaming texel buffer");
    return false;
  }

  // Each view covers the whole ring, so an upload picks a view for its format and passes its place
  // as an element offset, with no new view needed.
  for (size_t i = 0; i < TEXEL_FORMATS.size(); ++i)
  {
    const VkBufferViewCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
        .buffer = m_texels->GetBuffer(),
        .format = TEXEL_FORMATS[i],
        .range = VK_WHOLE_SIZE,
    };
    if (!CHECK_VULKAN(vkCreateBufferView(GetDevice(), &info, nullptr, &m_texel_views[i]),
                      "vkCreateBufferView failed: "))
    {
      ALERT_WARNING("Failed to create texel buffer view");
      return false;
    }
  }
  return true;
}

void VKVertexManager::ResetBuffer(u32 vertex_stride)
{
  constexpr const char* FULL =
      "Executing command list while waiting for space in vertex/index buffer";
  // Aligning to the stride makes the offset a whole number of vertices, which CommitBuffer relies
  // on when it divides.
  m_batch_dropped = !m_vertices->ReserveOrSubmit(MAXVBUFFERSIZE, vertex_stride, FULL) ||
                    !m_indices->ReserveOrSubmit(MAXIBUFFERSIZE * sizeof(u16), sizeof(u16), FULL);
  if (m_batch_dropped)
  {
    ALERT_WARNING("Failed to allocate space in streaming buffers for pending draw");
    // The base class supplies other memory, so the writers still have somewhere to put a batch
    // that will not be drawn.
    VertexManagerBase::ResetBuffer(vertex_stride);
    return;
  }

  m_base_buffer_pointer = m_vertices->GetHostPointer();
  m_cur_buffer_pointer = m_vertices->GetCurrentHostPointer();
  m_end_buffer_pointer = m_cur_buffer_pointer + MAXVBUFFERSIZE;
  m_index_generator.Start(reinterpret_cast<u16*>(m_indices->GetCurrentHostPointer()));
}

VertexManagerBase::BatchBase VKVertexManager::CommitBuffer(u32 vertex_count, u32 vertex_stride,
                                                           u32 index_count)
{
  if (m_batch_dropped)
    return {};

  // Taken before CommitMemory moves the offsets on. A vertex offset of 4800 with a stride of 24
  // gives base vertex 200, and an index offset of 600 gives base index 300. A stride of 0 would
  // divide by zero, so it gives 0.
  const BatchBase base = {vertex_stride == 0 ? 0 : m_vertices->GetCurrentOffset() / vertex_stride,
                          u32(m_indices->GetCurrentOffset() / sizeof(u16))};
  const u32 vertex_bytes = vertex_count * vertex_stride;
  const u32 index_bytes = index_count * sizeof(u16);
  m_vertices->CommitMemory(vertex_bytes);
  m_indices->CommitMemory(index_bytes);
  g_video_stats.frame_counters.bytes_vertex_streamed += vertex_bytes;
  g_video_stats.frame_counters.bytes_index_streamed += index_bytes;
  return base;
}

void VKVertexManager::DrawCurrentBatch(u32 base_index, u32 index_count, u32 base_vertex)
{
  if (!m_batch_dropped)
    VertexManagerBase::DrawCurrentBatch(base_index, index_count, base_vertex);
}

// Reserves for all blocks at once. When the ring starts over, the blocks that have not changed are
// uploaded again too, since their old places will be written over.
void VKVertexManager::UploadUniforms()
{
  const auto blocks = GetUniformBlocks();
  if (std::ranges::none_of(blocks, [](const UniformBlock& block) { return block.dirty; }))
    return;

  const auto aligned = [this](size_t size) {
    return Common::AlignUp(u32(size), m_uniform_alignment);
  };
  // Counts the unchanged blocks too, as they may all become dirty below. With an alignment of 256,
  // blocks of 100 and 300 bytes take 256 + 512 = 768.
  u32 room = 0;
  for (const UniformBlock& block : blocks)
    room += aligned(block.bytes.size());

  const u32 old_offset = m_uniforms->GetCurrentOffset();
  if (!m_uniforms->ReserveOrSubmit(
          room, m_uniform_alignment,
          "Executing command buffer while waiting for space in uniform buffer"))
  {
    ALERT_WARNING("Failed to allocate space for constants in streaming buffer");
    // The dirty flags are still set, so the next call tries again.
    return;
  }
  // An offset lower than before shows that the ring has started over. The marks reach the loop
  // below because blocks refers to the same flags.
  if (m_uniforms->GetCurrentOffset() < old_offset)
    MarkUniformsDirty();

  u32 used = 0;
  for (const UniformBlock& block : blocks)
  {
    // The flag is cleared before the test for emptiness. An empty block that stayed dirty would
    // defeat the early return above on each later call.
    if (!std::exchange(block.dirty, false) || block.bytes.empty())
      continue;
    std::ranges::copy(block.bytes, m_uniforms->GetCurrentHostPointer() + used);
    StateTracker::GetInstance()->SetGXUniformBuffer(block.binding, m_uniforms->GetBuffer(),
                                                    m_uniforms->GetCurrentOffset() + used,
                                                    u32(block.bytes.size()));
    used += aligned(block.bytes.size());
  }
  m_uniforms->CommitMemory(used);
  CountUniformBytes(used);
}

void VKVertexManager::UploadUtilityUniforms(const void* data, u32 size)
{
  InvalidateShaderConstants();
  if (!m_uniforms->ReserveOrSubmit(
          size, m_uniform_alignment,
          "Executing command buffer while waiting for ext space in uniform buffer"))
  {
    ALERT_WARNING("Failed to allocate space for constants in streaming buffer");
    return;
  }

  // The size is not rounded up, since each reservation in this ring asks for its own alignment.
  const u32 offset = m_uniforms->Append({static_cast<const u8*>(data), size});
  StateTracker::GetInstance()->SetUtilityUniformBuffer(m_uniforms->GetBuffer(), offset, size);
  CountUniformBytes(size);
}

bool VKVertexManager::ReserveTexels(size_t size, u32 alignment)
{
  // Leaves room for the worst padding: a ring of 65536 bytes with an alignment of 8 takes at most
  // 65528. The test is done in size_t, before the size is narrowed to u32, and it fails without a
  // message.
  if (size + alignment > m_texels->GetSize())
    return false;
  if (m_texels->ReserveOrSubmit(
          u32(size), alignment,
          "Submitting command buffer while waiting for space in texel buffer"))
  {
    CountUniformBytes(size);
    return true;
  }
  ALERT_WARNING("Failed to allocate {} bytes from texel buffer", size);
  return false;
}

// The offset is given in elements, not bytes: byte 4096 of a four-byte format is element 1024. It
// is written only on success.
bool VKVertexManager::UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format,
                                        u32* offset)
{
  const u32 element = GetTexelBufferElementSize(format);
  if (!ReserveTexels(data.size(), element))
    return false;

  *offset = m_texels->Append(data) / element;
  StateTracker::GetInstance()->SetTexelBuffer(0, m_texel_views[u32(format)]);
  return true;
}

bool VKVertexManager::UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format,
                                            u32* offset, std::span<const u8> palette,
                                            TexelBufferFormat palette_format, u32* palette_offset)
{
  const u32 element = GetTexelBufferElementSize(format);
  const u32 palette_element = GetTexelBufferElementSize(palette_format);
  // The palette follows the data at its own alignment: 10 bytes of data and four-byte palette
  // entries put it at byte 12. One reservation holds both, so no submit can fall between them. The
  // element sizes are powers of two, so a start aligned to the larger suits both.
  const u32 palette_start = Common::AlignUp(u32(data.size()), palette_element);
  const size_t size = palette_start + palette.size();
  // Both offsets must be whole elements.
  if (!ReserveTexels(size, std::max(element, palette_element)))
    return false;

  std::ranges::copy(data, m_texels->GetCurrentHostPointer());
  std::ranges::copy(palette, m_texels->GetCurrentHostPointer() + palette_start);
  *offset = m_texels->GetCurrentOffset() / element;
  *palette_offset = (m_texels->GetCurrentOffset() + palette_start) / palette_element;
  m_texels->CommitMemory(u32(size));

  // The data is bound to slot 0 and the palette to slot 1.
  StateTracker::GetInstance()->SetTexelBuffer(0, m_texel_views[u32(format)]);
  StateTracker::GetInstance()->SetTexelBuffer(1, m_texel_views[u32(palette_format)]);
  return true;
}
}  // namespace Vulkan
