/*
 * Keeps two descriptions of the pipeline side by side, a specialised one and one for the uber
 * shaders, and brings both up to date before each draw. Only a change to the specialised
 * description leads to a lookup in the shader cache; otherwise the last pipeline is returned
 * again. SelectCustom builds on the same descriptions, so it has to follow Select.
 */
#include "VideoCommon/Vertices/PipelineSelector.h"

#include <optional>
#include <utility>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Shaders/CustomShaderCache.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/VideoConfig.h"

const AbstractPipeline* PipelineSelector::Select(PrimitiveType primitive)
{
  DescribeShaders(primitive);
  DescribeRenderStates(primitive);
  // The flag is cleared before LookUp runs, because LookUp may set it again to have the next draw
  // retry.
  if (std::exchange(m_config_changed, false))
    m_pipeline = LookUp();
  return m_pipeline;
}

template <typename Part>
bool PipelineSelector::Update(Part& part, const Part& value)
{
  if (part == value)
    return false;
  part = value;
  m_config_changed = true;
  return true;
}

// The uber shaders depend on nothing that the specialised ones do not.
void PipelineSelector::DescribeShaders(PrimitiveType primitive)
{
  const NativeVertexFormat* const format = VertexLoaderManager::GetCurrentVertexFormat();
  // Uber parts are renewed only when their specialised counterparts change, which spares the work
  // for most unchanged state.
  if (Update(m_specialized.vertex_format, format))
    m_uber.vertex_format = VertexLoaderManager::GetCompleteFormat(format->GetVertexDeclaration());
  if (Update(m_specialized.vs_uid, GetVertexShaderUid()))
    m_uber.vs_uid = UberShader::GetVertexUberShaderUid();
  if (Update(m_specialized.ps_uid, GetPixelShaderUid()))
    m_uber.ps_uid = UberShader::GetPixelUberShaderUid();
  if (Update(m_specialized.gs_uid, GetGeometryShaderUid(primitive)))
    m_uber.gs_uid = m_specialized.gs_uid;
}

// A state is generated only if its flag was set, and causes a lookup only if the result differs.
// The rasterization state also depends on the primitive, so a new primitive type takes effect only
// once SetRasterizationStateChanged has been called.
void PipelineSelector::DescribeRenderStates(PrimitiveType primitive)
{
  if (std::exchange(m_rasterization_state_changed, false))
    Update(m_specialized.rasterization_state, RasterizationState::Generate(bpmem, primitive));
  if (std::exchange(m_depth_state_changed, false))
    Update(m_specialized.depth_state, DepthState::Generate(bpmem));
  if (std::exchange(m_blending_state_changed, false))
    Update(m_specialized.blending_state, BlendingState::Generate(bpmem));

  m_uber.rasterization_state = m_specialized.rasterization_state;
  m_uber.depth_state = m_specialized.depth_state;
  m_uber.blending_state = m_specialized.blending_state;
}

const AbstractPipeline* PipelineSelector::LookUp()
{
  const ShaderCompilationMode mode = g_active_video_config.ShaderCompilationMode;
  if (mode == ShaderCompilationMode::Synchronous)
    return g_shader_cache->GetPipeline(m_specialized);
  if (mode == ShaderCompilationMode::SynchronousUberShaders)
    return g_shader_cache->GetUberPipeline(m_uber);

  // An empty result means not ready yet, whereas a result that holds null is final and is returned
  // as it is.
  if (const auto ready = g_shader_cache->GetPipelineAsync(m_specialized))
    return *ready;
  // The uber pipeline stands in here without setting the flag, so it stays in use until the
  // description changes or Forget is called.
  if (mode == ShaderCompilationMode::AsynchronousUberShaders)
    return g_shader_cache->GetUberPipeline(m_uber);

  // This draw is skipped, and the next one asks again.
  m_config_changed = true;
  return nullptr;
}

// The regular pipeline must not be null, since its configuration is read at once.
const AbstractPipeline*
PipelineSelector::SelectCustom(const AbstractPipeline* regular,
                               const std::vector<ActionPixelShader>& contents,
                               VideoCommon::CustomShaderCache& cache) const
{
  const AbstractPipelineConfig& config = regular->GetConfig();
  std::optional<const AbstractPipeline*> custom;
  switch (g_active_video_config.ShaderCompilationMode)
  {
  case ShaderCompilationMode::SynchronousUberShaders:
    custom = g_backend_info.api_type == APIType::D3D
                 ? cache.GetPipelineAsync(m_specialized, contents, config)
                 : cache.GetUberPipelineAsync(m_uber, contents, config);
    break;
  case ShaderCompilationMode::AsynchronousUberShaders:
    custom = cache.GetPipelineAsync(m_specialized, contents, config);
    // This tests only whether there is an answer yet. A specialised pipeline that came back null
    // does not lead to the uber one, but to the regular pipeline below.
    if (!custom)
      custom = cache.GetUberPipelineAsync(m_uber, contents, config);
    break;
  default:
    custom = cache.GetPipelineAsync(m_specialized, contents, config);
    break;
  }
  return custom && *custom ? *custom : regular;
}
