// The vertex, pixel and, where needed, geometry shader of a custom shader asset, compiled on the
// shader compiler's thread. With a pipeline uid they are made for one game draw's state; without
// one they make a post-processing pass.

#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Resources/Resource.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

namespace VideoCommon
{
class ShaderAsset;
struct ShaderData;

class ShaderResource final : public Resource
{
public:
  struct Data
  {
    std::unique_ptr<AbstractShader> vertex_shader;
    std::unique_ptr<AbstractShader> pixel_shader;
    std::unique_ptr<AbstractShader> geometry_shader;
    std::shared_ptr<ShaderData> shader_data;
    bool needs_geometry_shader = false;
    // Set by the compile work once the three fields above are final.
    std::atomic<bool> compiled = false;
  };

  ShaderResource(ResourceContext context, std::optional<PipelineUid> uid, std::string preprocessor,
                 ShaderHostConfig host_config);

  const std::shared_ptr<Data>& GetData() const { return m_current; }
  // The type of the sampler at the index, as texture types are numbered; 2D when unknown.
  u8 GetSamplerType(size_t index) const;

private:
  void MarkAsActive() override;
  void MarkAsPending() override;
  void ResetData() override;
  TaskResult CollectPrimaryData() override;
  TaskResult ProcessData() override;

  ShaderAsset* const m_shader_asset;
  std::shared_ptr<Data> m_current;
  std::shared_ptr<Data> m_pending;
  bool m_compile_queued = false;
  const ShaderHostConfig m_host_config;
  const std::optional<PipelineUid> m_uid;
  const std::string m_preprocessor;
};
}  // namespace VideoCommon
