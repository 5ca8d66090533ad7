// A vertex declaration as the vertex input state of a pipeline.

#pragma once

#include <vector>

#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Shaders/ShaderAttrib.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace Vulkan
{
class VKVertexFormat final : public NativeVertexFormat
{
public:
  explicit VKVertexFormat(const PortableVertexDeclaration& declaration);

  VkPipelineVertexInputStateCreateInfo GetVertexInputStateInfo() const;

private:
  void AddAttribute(ShaderAttrib location, const AttributeLayout& layout);

  const VkVertexInputBindingDescription m_binding;
  std::vector<VkVertexInputAttributeDescription> m_attributes;
};
}  // namespace Vulkan
