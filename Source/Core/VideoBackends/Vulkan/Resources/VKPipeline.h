// A graphics pipeline. Any thread may create one; the GPU must be done with it when it goes.

#pragma once

#include <memory>

#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"

namespace Vulkan
{
class VKPipeline final : public AbstractPipeline
{
public:
  static std::unique_ptr<VKPipeline> Create(const AbstractPipelineConfig& config);

  VKPipeline(const AbstractPipelineConfig& config, VkPipeline pipeline, VkPipelineLayout layout)
      : AbstractPipeline(config), m_pipeline(pipeline), m_layout(layout)
  {
  }
  ~VKPipeline() override;

  VkPipeline GetHandle() const { return m_pipeline; }
  VkPipelineLayout GetLayout() const { return m_layout; }

private:
  const VkPipeline m_pipeline;
  const VkPipelineLayout m_layout;
};
}  // namespace Vulkan
