/*
 * Compiles a custom shader in the background and publishes the result once it is whole.
 * CollectPrimaryData takes the loaded shader data and checks its sampler count, then ProcessData
 * queues one CompileShaders item and polls its flag at later requests. The work item and the
 * resource share the pending Data, while readers keep getting the current Data until the swap. A
 * failed build therefore leaves the previous shaders in place.
 */
#include "VideoCommon/Resources/ShaderResource.h"

#include <fmt/format.h>

#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Resources/CustomShaderSource.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"

namespace VideoCommon
{
namespace
{
// Owns a share of the Data, so a reset of the resource during compilation does not free what this
// item writes. The uid and the preprocessor text are only borrowed, so their owner must outlive
// the item.
class CompileShaders final : public AsyncShaderCompiler::WorkItem
{
public:
  CompileShaders(std::shared_ptr<ShaderResource::Data> data, const PipelineUid* uid,
                 ShaderHostConfig host, std::string_view preprocessor)
      : m_data(std::move(data)), m_uid(uid), m_host(host), m_preprocessor(preprocessor)
  {
  }

  bool Compile() override
  {
    const APIType api = g_backend_info.api_type;
    ShaderResource::Data& data = *m_data;
    std::optional<PixelShaderUid> pixel_uid;
    std::optional<VertexShaderUid> vertex_uid;
    if (m_uid)
    {
      // Works on a copy, since the driver adjustments and the cleared bits must not alter the uid
      // that the resource keeps.
      PipelineUid uid = ApplyDriverBugs(*m_uid);
      ClearUnusedPixelShaderUidBits(api, m_host, uid.ps_uid);
      // A passthrough geometry stage needs no shader even where the host supports one. The flag is
      // recorded so that ProcessData can tell a stage left out on purpose from one that failed to
      // compile.
      data.needs_geometry_shader =
          m_host.Has(ShaderHostConfig::gpu_geometry_shaders) && !uid.gs_uid->IsPassthrough();
      if (data.needs_geometry_shader)
      {
        data.geometry_shader = g_gfx->CreateShaderFromSource(
            ShaderStage::Geometry, GenerateGeometryShaderCode(api, m_host, *uid.gs_uid).GetText(),
            nullptr, fmt::format("Geometry shader: {}", uid.gs_uid->Describe()));
      }
      pixel_uid = uid.ps_uid;
      vertex_uid = uid.vs_uid;
    }
    else
    {
      // Without a uid there is no game geometry state to follow, so the stage is made only for
      // stereo.
      data.needs_geometry_shader = m_host.Has(ShaderHostConfig::gpu_geometry_shaders) &&
                                   m_host.Has(ShaderHostConfig::stereo);
      if (data.needs_geometry_shader)
      {
        data.geometry_shader = g_gfx->CreateShaderFromSource(
            ShaderStage::Geometry, FramebufferShaderGen::GeneratePassthroughGeometryShader(1, 0),
            nullptr, "Custom Post Processing Geometry Shader");
      }
    }
    data.pixel_shader =
        GenerateCustomPixelShader(pixel_uid, m_preprocessor, api, m_host, *data.shader_data);
    data.vertex_shader =
        GenerateCustomVertexShader(vertex_uid, m_preprocessor, api, m_host, *data.shader_data);
    // Must come last: a thread that reads true here also sees the finished shaders and the
    // geometry flag.
    data.compiled.exchange(true);
    return true;
  }

  // Nothing to hand over, as ProcessData finds the result through the shared Data.
  void Collect() override {}

private:
  std::shared_ptr<ShaderResource::Data> m_data;
  const PipelineUid* m_uid;
  ShaderHostConfig m_host;
  std::string_view m_preprocessor;
};
}  // namespace

ShaderResource::ShaderResource(ResourceContext context, std::optional<PipelineUid> uid,
                               std::string preprocessor, ShaderHostConfig host_config)
    : Resource(std::move(context)), m_shader_asset(m_context.asset_cache->CreateAsset<ShaderAsset>(
                                        m_context.primary_asset_id, m_context.asset_library, this)),
      m_host_config(host_config), m_uid(std::move(uid)), m_preprocessor(std::move(preprocessor))
{
}

u8 ShaderResource::GetSamplerType(size_t index) const
{
  // Reads the current Data, so during a rebuild the answer still describes the shaders in use.
  if (!m_current || !m_current->shader_data || index >= m_current->shader_data->samplers.size())
    return 1;
  return m_current->shader_data->samplers[index].type;
}

void ShaderResource::MarkAsActive()
{
  m_context.asset_cache->MarkAssetActive(m_shader_asset);
}

void ShaderResource::MarkAsPending()
{
  m_context.asset_cache->MarkAssetPending(m_shader_asset);
}

void ShaderResource::ResetData()
{
  // A new object for each build: an item still running for an earlier build writes to its own Data
  // and cannot mark this one as compiled.
  m_pending = std::make_shared<Data>();
  m_compile_queued = false;
}

Resource::TaskResult ShaderResource::CollectPrimaryData()
{
  m_pending->shader_data = m_shader_asset->GetData();
  if (!m_pending->shader_data)
    return TaskResult::Pending;
  // Samplers past the last unit would be bound where the pipeline's layout has none.
  if (m_pending->shader_data->samplers.size() >
      CustomSamplerLimit(g_backend_info.api_type, m_uid.has_value()))
  {
    // Refused before any compilation is queued. The limit depends on the graphics API and on
    // whether the shader is for a game draw or a pass without a uid.
    return TaskResult::Error;
  }
  return TaskResult::Complete;
}

Resource::TaskResult ShaderResource::ProcessData()
{
  // This step is repeated at each request while the compilation runs, so the flag keeps it from
  // queuing the same work again.
  if (!m_compile_queued)
  {
    m_context.shader_compiler->QueueWorkItem(
        std::make_unique<CompileShaders>(m_pending, m_uid ? &*m_uid : nullptr, m_host_config,
                                         m_preprocessor),
        0);
    m_compile_queued = true;
  }
  if (!m_pending->compiled.load())
    return TaskResult::Pending;
  // A null shader means that its creation failed. A null geometry shader counts only when one was
  // needed.
  if (!m_pending->vertex_shader || !m_pending->pixel_shader ||
      (m_pending->needs_geometry_shader && !m_pending->geometry_shader))
  {
    return TaskResult::Error;
  }
  // Readers switch to the new shaders in one step. The former Data stays in the pending slot until
  // the next reset.
  std::swap(m_pending, m_current);
  return TaskResult::Complete;
}
}  // namespace VideoCommon
