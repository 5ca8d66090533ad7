// Describes the pipeline that the registers call for, and finds it in the shader cache. It keeps
// the last description, so that a draw whose state has not changed looks nothing up.

#pragma once

#include <vector>

#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"
#include "VideoCommon/Shaders/PipelineUid.h"

class AbstractPipeline;

namespace VideoCommon
{
class CustomShaderCache;
}  // namespace VideoCommon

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
  // The pipeline of the last description with the mods' shader pieces, once it is ready; until
  // then, and if making it failed, the regular one.
  const AbstractPipeline* SelectCustom(const AbstractPipeline* regular,
                                       const std::vector<ActionPixelShader>& contents,
                                       VideoCommon::CustomShaderCache& cache) const;

private:
  // Stores a part of the specialised description, and tells whether that has changed it.
  template <typename Part>
  bool Update(Part& part, const Part& value);

  void DescribeShaders(PrimitiveType primitive);
  void DescribeRenderStates(PrimitiveType primitive);
  const AbstractPipeline* LookUp();

  VideoCommon::PipelineUid m_specialized;
  VideoCommon::UberPipelineUid m_uber;
  const AbstractPipeline* m_pipeline = nullptr;
  bool m_config_changed = true;
  bool m_rasterization_state_changed = true;
  bool m_depth_state_changed = true;
  bool m_blending_state_changed = true;
};
