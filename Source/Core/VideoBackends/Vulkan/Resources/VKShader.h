// A shader module, or for the compute stage the whole pipeline. Any thread may create one.

#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Spirv.h"

namespace Vulkan
{
// Neither type of handle exists before creation has succeeded, so both members below start out
// null.
class VKShader final : public AbstractShader
{
public:
  static std::unique_ptr<VKShader> CreateFromSource(ShaderStage stage, std::string_view source,
                                                    VideoCommon::ShaderIncluder* includer,
                                                    std::string_view name);
  static std::unique_ptr<VKShader> CreateFromBinary(ShaderStage stage, std::span<const u8> binary,
                                                    std::string_view name);

  // Takes the code by value, so that a caller can move a finished vector in without a copy.
  VKShader(ShaderStage stage, SPIRV::CodeVector code);
  ~VKShader() override;

  // Returned by value, so the bytes stay valid after the shader is gone.
  std::vector<u8> GetBinary() const override;

  VkPipelineShaderStageCreateInfo GetStageInfo() const;
  // VK_NULL_HANDLE while no compute pipeline has been stored, so a caller has to know that the
  // stage is compute before binding it.
  VkPipeline GetComputePipeline() const { return m_compute_pipeline; }

private:
  static std::unique_ptr<VKShader> CreateShaderObject(ShaderStage stage, SPIRV::CodeVector code,
                                                      std::string_view name);
  bool CreateComputePipeline();

  // Const, so the words cannot change after construction.
  const SPIRV::CodeVector m_code;
  VkShaderModule m_module = VK_NULL_HANDLE;
  VkPipeline m_compute_pipeline = VK_NULL_HANDLE;
};
}  // namespace Vulkan
