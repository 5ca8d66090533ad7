#include "VideoCommon/Vertices/PipelineSelector.h"

#include <utility>

#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"

const AbstractPipeline* PipelineSelector::Select(PrimitiveType primitive)
{
  const auto update = [this](auto& part, const auto& value) {
    m_config_changed |= std::exchange(part, value) != value;
  };
  update(m_config.vertex_format, VertexLoaderManager::GetCurrentVertexFormat());
  if (std::exchange(m_rasterization_state_changed, false))
    update(m_config.rasterization_state, RasterizationState::Generate(bpmem, primitive));
  if (std::exchange(m_depth_state_changed, false))
    update(m_config.depth_state, DepthState::Generate(bpmem));
  if (std::exchange(m_blending_state_changed, false))
    update(m_config.blending_state, BlendingState::Generate(bpmem));

  if (std::exchange(m_config_changed, false))
    m_pipeline = g_gfx->CreatePipeline(m_config);
  return m_pipeline.get();
}
