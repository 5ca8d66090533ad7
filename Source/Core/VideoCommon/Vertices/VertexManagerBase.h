// Collects the vertices of consecutive draw commands into one batch, and turns the batch into a
// draw on the host when a change of state forces it out (a flush). A back end derives from this
// class to provide the buffers. It belongs to the thread that executes GPU commands.

#pragma once

#include <memory>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "VideoCommon/Commands/Primitive.h"
#include "VideoCommon/Gfx/PrimitiveType.h"
#include "VideoCommon/Vertices/CPUCull.h"
#include "VideoCommon/Vertices/FlushStatistics.h"
#include "VideoCommon/Vertices/IndexGenerator.h"
#include "VideoCommon/Vertices/SubmitScheduler.h"

class AbstractPipeline;
class PipelineSelector;
class PointerWrap;
class VertexLoaderBase;
struct ShaderHostConfig;

namespace VideoCommon
{
class CustomShaderCache;
}

enum class TexelBufferFormat : u32
{
  R8,
  R16,
  RGBA8,
  R32G32,
};
constexpr u32 NUM_TEXEL_BUFFER_FORMATS = 4;

constexpr u32 GetTexelBufferElementSize(TexelBufferFormat format)
{
  return 1u << u32(format);
}

class VertexManagerBase
{
public:
  // The room that ResetBuffer must provide, in bytes and in indices.
  static constexpr u32 MAXVBUFFERSIZE = 0x100'0000;
  static constexpr u32 MAXIBUFFERSIZE = 0x4'0000;

  // Where committed vertices and indices begin in the back end's buffers, counted in elements.
  struct BatchBase
  {
    u32 vertex = 0;
    u32 index = 0;
  };

  VertexManagerBase();
  virtual ~VertexManagerBase();

  // An override calls this first.
  virtual bool Initialize();
  void DoState(PointerWrap& p);

  // Makes room for the vertices of a primitive and returns it, or nothing if they cannot fit even
  // an empty buffer. With `cull_all` they go to CPU memory and are never drawn.
  virtual std::span<u8> PrepareForAdditionalData(OpcodeDecoder::Primitive primitive, u32 count,
                                                 u32 stride, bool cull_all);
  bool AreAllVerticesCulled(const VertexLoaderBase& loader, OpcodeDecoder::Primitive primitive,
                            const u8* vertices, u32 count);
  // Gives up a culled batch for one that will be drawn, and returns its room.
  std::span<u8> DisableCullAll(u32 stride);
  void AddIndices(OpcodeDecoder::Primitive primitive, u32 count)
  {
    m_index_generator.AddIndices(primitive, count);
  }
  void FlushData(u32 count, u32 stride) { m_cur_buffer_pointer += count * stride; }

  // Draws the open batch, if there is one, with the registers as they are now.
  void Flush()
  {
    if (!m_is_flushed)
      FlushBatch();
  }
  bool HasSendableVertices() const { return !m_is_flushed && !m_cull_all; }

  void SetRasterizationStateChanged();
  void SetDepthStateChanged();
  void SetBlendingStateChanged();
  void ForgetCurrentPipeline();
  // Call after a flush, when the settings have changed.
  void RefreshIndexWriters() { m_index_generator.Init(); }
  void NotifyCustomShaderCacheOfHostChange(ShaderHostConfig host_config);

  // For draws that are not the guest's.
  BatchBase UploadUtilityVertices(const void* vertices, u32 vertex_stride, u32 vertex_count,
                                  std::span<const u16> indices = {});
  virtual void UploadUtilityUniforms(const void* data, u32 size);
  // False if there is no room. The offsets count elements.
  virtual bool UploadTexelBuffer(std::span<const u8> data, TexelBufferFormat format, u32* offset);
  virtual bool UploadTexelBufferPair(std::span<const u8> data, TexelBufferFormat format,
                                     u32* offset, std::span<const u8> palette,
                                     TexelBufferFormat palette_format, u32* palette_offset);

  void OnCPUEFBAccess() { m_submit_scheduler.OnCPUEFBAccess(); }
  void OnEFBCopyToRAM();
  void OnEndFrame();

  // Returns the counts so far and starts afresh.
  FlushStatistics ResetFlushAspectRatioCount();

protected:
  // Points the three buffer pointers and the index generator at room for a new batch.
  virtual void ResetBuffer(u32 vertex_stride);
  virtual BatchBase CommitBuffer(u32 vertex_count, u32 vertex_stride, u32 index_count);
  // Uploads the constant blocks that are dirty.
  virtual void UploadUniforms();
  virtual void DrawCurrentBatch(u32 base_index, u32 index_count, u32 base_vertex);

  // For when something else has overwritten the uniform buffers.
  static void InvalidateShaderConstants();

  u32 GetRemainingSize() const { return u32(m_end_buffer_pointer - m_cur_buffer_pointer); }

  // Where ResetBuffer puts a batch unless it is overridden.
  std::span<u8> GetCPUVertexBuffer() const;
  std::span<u16> GetCPUIndexBuffer() const;

  u8* m_cur_buffer_pointer = nullptr;
  u8* m_base_buffer_pointer = nullptr;
  u8* m_end_buffer_pointer = nullptr;
  IndexGenerator m_index_generator;
  PrimitiveType m_current_primitive_type = PrimitiveType::Points;

private:
  struct CPUBuffers;

  // The depth plane of the last triangle, which depth freezing applies to those that follow.
  struct DepthSlope
  {
    float dfdx = 0;
    float dfdy = 0;
    float f0 = 0;
    bool dirty = false;
  };

  void UseCPUBuffers();
  void SwitchPrimitiveType(OpcodeDecoder::Primitive primitive);
  u32 GetRemainingIndices(OpcodeDecoder::Primitive primitive) const;
  bool HasRoomFor(OpcodeDecoder::Primitive primitive, u32 count, u32 needed_vertex_bytes) const;
  void ReportLackOfRoom(OpcodeDecoder::Primitive primitive, u32 count,
                        u32 needed_vertex_bytes) const;

  void FlushBatch();
  void UpdateDepthSlope();
  void CalculateZSlope();
  void DrawWithPipeline(const AbstractPipeline* pipeline);

  std::unique_ptr<CPUBuffers> m_cpu_buffers;
  bool m_is_flushed = true;
  bool m_cull_all = false;
  DepthSlope m_zslope;
  CPUCull m_cpu_cull;
  SubmitScheduler m_submit_scheduler;
  FlushStatistics m_flush_statistics;
  std::unique_ptr<PipelineSelector> m_pipeline_selector;
  std::unique_ptr<VideoCommon::CustomShaderCache> m_custom_shader_cache;

  // The emulated time of the last present.
  u64 m_ticks_elapsed = 0;
  Common::EventHook m_after_frame_hook;
  Common::EventHook m_after_present_hook;
};

extern std::unique_ptr<VertexManagerBase> g_vertex_manager;
