// The vertex manager's buffers, and how primitives join a batch. VertexManagerFlush.cpp draws it.

#include "VideoCommon/Vertices/VertexManagerBase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Common/Assert.h"
#include "Common/PointerWrap.h"
#include "Core/System.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/CustomShaderCache.h"
#include "VideoCommon/Vertices/PipelineSelector.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

using OpcodeDecoder::Primitive;

std::unique_ptr<VertexManagerBase> g_vertex_manager;

// Holds batches that are culled as a whole, and those of a back end that keeps the default
// ResetBuffer. The vertices come first and so start on the 32-byte boundary.
struct alignas(32) VertexManagerBase::CPUBuffers
{
  std::array<u8, MAXVBUFFERSIZE> vertices;
  std::array<u16, MAXIBUFFERSIZE> indices;
};

// The buffers, over 16 MiB, are left uninitialised, so nothing may be read from them before a
// batch has written it.
VertexManagerBase::VertexManagerBase()
    : m_cpu_buffers(std::make_unique_for_overwrite<CPUBuffers>()),
      m_pipeline_selector(std::make_unique<PipelineSelector>())
{
}

VertexManagerBase::~VertexManagerBase() = default;

bool VertexManagerBase::Initialize()
{
  VideoEvents& events = Core::System::GetInstance().GetVideoEvents();
  m_after_frame_hook = events.after_frame.Register([this](Core::System&) { OnEndFrame(); });
  m_after_present_hook = events.after_present.Register(
      [this](const PresentInfo& info) { m_ticks_elapsed = info.emulated_ticks; });

  m_index_generator.Init();
  m_cpu_cull.Init();
  m_custom_shader_cache = std::make_unique<VideoCommon::CustomShaderCache>();
  return true;
}

// The cache does not exist until Initialize has run, and before that there is nothing to reload.
void VertexManagerBase::NotifyCustomShaderCacheOfHostChange(ShaderHostConfig host_config)
{
  if (m_custom_shader_cache)
    m_custom_shader_cache->Reload(host_config);
}

void VertexManagerBase::DoState(PointerWrap& p)
{
  // An open batch belongs to the state that is about to be replaced, so it is drawn first.
  if (p.IsReading())
    Flush();

  // Three floats, a one-byte flag and these three bytes make 16. Leaving them out would shift
  // everything that follows in a saved state.
  std::array<u8, 3> padding{};
  p.Do(m_zslope.dfdx, m_zslope.dfdy, m_zslope.f0, m_zslope.dirty, padding);
  p.Do(g_vertex_caches.normals);
}

std::span<u8> VertexManagerBase::GetCPUVertexBuffer() const
{
  return m_cpu_buffers->vertices;
}

std::span<u16> VertexManagerBase::GetCPUIndexBuffer() const
{
  return m_cpu_buffers->indices;
}

// Starts an empty batch in CPU memory. Calling this instead of ResetBuffer bypasses a back end's
// override, which keeps culled batches out of its buffers.
void VertexManagerBase::UseCPUBuffers()
{
  m_base_buffer_pointer = m_cpu_buffers->vertices.data();
  m_cur_buffer_pointer = m_base_buffer_pointer;
  m_end_buffer_pointer = m_base_buffer_pointer + MAXVBUFFERSIZE;
  m_index_generator.Start(m_cpu_buffers->indices.data());
}

void VertexManagerBase::ResetBuffer(u32)
{
  UseCPUBuffers();
}

// The default buffers are filled from their start each time, so both bases are zero.
VertexManagerBase::BatchBase VertexManagerBase::CommitBuffer(u32, u32, u32)
{
  return {};
}

std::span<u8> VertexManagerBase::PrepareForAdditionalData(Primitive primitive, u32 count,
                                                          u32 stride, bool cull_all)
{
  g_framebuffer_manager->FlushEFBPokes();
  // This may flush, so it has to come before the open batch is examined.
  SwitchPrimitiveType(primitive);

  // A loader may store past the end of its last vertex, so 4 vertices of 28 bytes need 112 bytes
  // and the spare ones.
  const u32 needed_vertex_bytes = count * stride + VertexLoaderBase::SPARE_BYTES;
  if (!m_is_flushed && cull_all == m_cull_all && HasRoomFor(primitive, count, needed_vertex_bytes))
    return {m_cur_buffer_pointer, m_end_buffer_pointer};

  // The flush comes first, while m_cull_all and the buffer pointers still describe the old batch.
  Flush();
  m_cull_all = cull_all;
  if (cull_all)
    UseCPUBuffers();
  else
    ResetBuffer(stride);

  // The buffers are empty at this point, so a primitive that does not fit now never will.
  // m_is_flushed stays true, and no batch is opened for it.
  if (!HasRoomFor(primitive, count, needed_vertex_bytes))
  {
    ReportLackOfRoom(primitive, count, needed_vertex_bytes);
    return {};
  }
  m_is_flushed = false;
  return {m_cur_buffer_pointer, m_end_buffer_pointer};
}

void VertexManagerBase::SwitchPrimitiveType(Primitive primitive)
{
  PrimitiveType type = PrimitiveType::Lines;
  if (primitive == Primitive::GX_DRAW_POINTS)
    type = PrimitiveType::Points;
  else if (IsPolygon(primitive) && m_index_generator.UsesPrimitiveRestart())
    type = PrimitiveType::TriangleStrip;
  else if (IsPolygon(primitive))
    type = PrimitiveType::Triangles;

  if (type == m_current_primitive_type)
    return;
  // The open batch has to be drawn with the old type, so the flush precedes the assignment. The
  // pipeline depends on the type as well and must be chosen again.
  Flush();
  m_current_primitive_type = type;
  SetRasterizationStateChanged();
}

// Converts the free slots of the index buffer into the number of vertices of this primitive that
// they can take.
u32 VertexManagerBase::GetRemainingIndices(Primitive primitive) const
{
  return m_index_generator.GetVerticesThatFit(primitive,
                                              MAXIBUFFERSIZE - m_index_generator.GetIndexCount());
}

// There are three separate limits: the index values still unused, the slots of the index buffer
// and the bytes of the vertex buffer.
bool VertexManagerBase::HasRoomFor(Primitive primitive, u32 count, u32 needed_vertex_bytes) const
{
  return count <= m_index_generator.GetRemainingIndices(primitive) &&
         count <= GetRemainingIndices(primitive) && needed_vertex_bytes <= GetRemainingSize();
}

// Repeats the tests of HasRoomFor one at a time, so that the message names the limit that was hit.
void VertexManagerBase::ReportLackOfRoom(Primitive primitive, u32 count,
                                         u32 needed_vertex_bytes) const
{
  const u32 remaining_index_generator_indices = m_index_generator.GetRemainingIndices(primitive);
  ASSERT_MSG(Video, count <= remaining_index_generator_indices,
             "VertexManager: Too few remaining index values ({} > {}). 32-bit indices or primitive "
             "breaking needed.",
             count, remaining_index_generator_indices);

  const u32 remaining_indices = GetRemainingIndices(primitive);
  ASSERT_MSG(Video, count <= remaining_indices,
             "VertexManager: Buffer not large enough for all indices! ({} > {}) Increase "
             "MAXIBUFFERSIZE or we need primitive breaking after all.",
             count, remaining_indices);

  ASSERT_MSG(Video, needed_vertex_bytes <= GetRemainingSize(),
             "VertexManager: Buffer not large enough for all vertices! ({} > {}) Increase "
             "MAXVBUFFERSIZE or we need primitive breaking after all.",
             needed_vertex_bytes, GetRemainingSize());
}

bool VertexManagerBase::AreAllVerticesCulled(const VertexLoaderBase& loader, Primitive primitive,
                                             const u8* vertices, u32 count)
{
  return m_cpu_cull.AreAllVerticesCulled(loader.GetDeclaration(), primitive, vertices, count);
}

std::span<u8> VertexManagerBase::DisableCullAll(u32 stride)
{
  // The culled vertices and indices are dropped, not moved, so the current primitive has to be
  // written again at the returned place. The batch stays open. If it was not culled, its pointers
  // are returned unchanged.
  if (std::exchange(m_cull_all, false))
    ResetBuffer(stride);
  return {m_cur_buffer_pointer, m_end_buffer_pointer};
}

VertexManagerBase::BatchBase VertexManagerBase::UploadUtilityVertices(const void* vertices,
                                                                      u32 vertex_stride,
                                                                      u32 vertex_count,
                                                                      std::span<const u16> indices)
{
  // ResetBuffer moves the pointers that an open batch is still using.
  ASSERT(m_is_flushed);
  ResetBuffer(std::max(vertex_stride, 1u));

  // The product is taken in 64 bits because it can exceed 32. Without vertex data nothing is
  // copied, but vertex_count is still committed.
  const u64 copy_size = vertices ? u64{vertex_stride} * vertex_count : 0;
  const bool fits = copy_size <= GetRemainingSize() && indices.size() <= MAXIBUFFERSIZE;
  ASSERT(fits);
  // A draw that does not fit is committed with no vertices and no indices, so the caller still
  // gets a base.
  if (!fits)
    return CommitBuffer(0, vertex_stride, 0);

  if (vertices)
    std::memcpy(m_cur_buffer_pointer, vertices, copy_size);
  m_cur_buffer_pointer += copy_size;
  if (!indices.empty())
    m_index_generator.AppendIndices(indices, vertex_count);
  return CommitBuffer(vertex_count, vertex_stride, u32(indices.size()));
}

void VertexManagerBase::UploadUtilityUniforms(const void*, u32) {}

void VertexManagerBase::UploadUniforms() {}

// A back end that does not override this reports to its callers that there is no room.
bool VertexManagerBase::UploadTexelBuffer(std::span<const u8>, TexelBufferFormat, u32*)
{
  return false;
}

bool VertexManagerBase::UploadTexelBufferPair(std::span<const u8>, TexelBufferFormat, u32*,
                                              std::span<const u8>, TexelBufferFormat, u32*)
{
  return false;
}

// Setting the flags makes the next UploadUniforms send the blocks again even if no value in them
// has changed.
void VertexManagerBase::InvalidateShaderConstants()
{
  Core::System& system = Core::System::GetInstance();
  system.GetVertexShaderManager().dirty = true;
  system.GetGeometryShaderManager().dirty = true;
  system.GetPixelShaderManager().dirty = true;
}

void VertexManagerBase::SetRasterizationStateChanged()
{
  m_pipeline_selector->SetRasterizationStateChanged();
}

void VertexManagerBase::SetDepthStateChanged()
{
  m_pipeline_selector->SetDepthStateChanged();
}

void VertexManagerBase::SetBlendingStateChanged()
{
  m_pipeline_selector->SetBlendingStateChanged();
}

void VertexManagerBase::ForgetCurrentPipeline()
{
  m_pipeline_selector->Forget();
}

// A copy that is not deferred counts as an access by the CPU. For a deferred one, the scheduler
// decides whether the commands recorded so far are submitted now.
void VertexManagerBase::OnEFBCopyToRAM()
{
  if (!g_active_video_config.DeferEFBCopies)
    OnCPUEFBAccess();
  else if (m_submit_scheduler.OnDeferredEFBCopy())
    g_gfx->Flush();
}

// A pipeline that has been finished in the background is picked up even if no state changes.
void VertexManagerBase::OnEndFrame()
{
  m_submit_scheduler.OnEndFrame(g_active_video_config.CommandBufferExecuteInterval);
  ForgetCurrentPipeline();
}

FlushStatistics VertexManagerBase::ResetFlushAspectRatioCount()
{
  return std::exchange(m_flush_statistics, {});
}
