// Shaders bound to fixed render state: the object through which everything is drawn.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/RenderState.h"

class AbstractShader;
class NativeVertexFormat;

// Picks the back end's resource layout.
enum class AbstractPipelineUsage : u32
{
  GX,       // guest draws with specialised shaders
  GXUber,   // guest draws with the uber shaders
  Utility,  // copies, clears, post-processing, the on-screen UI
};

// The vertex format and the shaders belong to whoever made them.
struct AbstractPipelineConfig
{
  bool operator==(const AbstractPipelineConfig&) const = default;

  // Null for a pipeline that draws without vertex input.
  const NativeVertexFormat* vertex_format = nullptr;
  const AbstractShader* vertex_shader = nullptr;
  const AbstractShader* geometry_shader = nullptr;
  const AbstractShader* pixel_shader = nullptr;
  RasterizationState rasterization_state = {};
  DepthState depth_state = {};
  BlendingState blending_state = {};
  FramebufferState framebuffer_state = {};
  AbstractPipelineUsage usage = AbstractPipelineUsage::GX;
};

class AbstractPipeline
{
public:
  explicit AbstractPipeline(const AbstractPipelineConfig& config) : m_config(config) {}
  virtual ~AbstractPipeline() = default;
  AbstractPipeline(const AbstractPipeline&) = delete;
  AbstractPipeline& operator=(const AbstractPipeline&) = delete;

  const AbstractPipelineConfig& GetConfig() const { return m_config; }

  // Driver data that speeds up the next creation; empty if there is none.
  virtual std::vector<u8> GetCacheData() const { return {}; }

protected:
  const AbstractPipelineConfig m_config;
};
