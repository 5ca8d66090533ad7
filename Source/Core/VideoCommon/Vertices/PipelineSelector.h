// Describes the pipeline that the registers call for, and finds it. It keeps the last description,
// so that a draw whose state has not changed looks nothing up.

#pragma once

#include <memory>

#include "VideoCommon/Gfx/AbstractPipeline.h"

class PipelineSelector
{
public:
  void SetRasterizationStateChanged() { m_rasterization_state_changed = true; }
  void SetDepthStateChanged() { m_depth_state_changed = true; }
  void SetBlendingStateChanged() { m_blending_state_changed = true; }

  // Has the next draw look its pipeline up again.
  void Forget()
  {
    m_pipeline = nullptr;
    m_config_changed = true;
  }

  // Null if there is none to draw with, or none yet.
  const AbstractPipeline* Select(PrimitiveType primitive);

private:
  AbstractPipelineConfig m_config;
  std::unique_ptr<AbstractPipeline> m_pipeline;
  bool m_config_changed = true;
  bool m_rasterization_state_changed = true;
  bool m_depth_state_changed = true;
  bool m_blending_state_changed = true;
};
