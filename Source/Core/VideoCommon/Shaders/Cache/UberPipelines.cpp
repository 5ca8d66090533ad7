/*
 * Fits requested uber pipelines to the host, and lists pipelines to build ahead of draws. Fitting
 * drops the vertex format where the host loads vertices dynamically, replaces blending that the
 * host can't do, and switches to triangles when the vertex shader expands lines and points.
 * Listing combines vertex, pixel and geometry programs that agree on the number of texture
 * coordinates, adds blending states and passes each complete uid to the callback.
 */
#include "VideoCommon/Shaders/Cache/UberPipelines.h"

#include <vector>

#include "Common/Logging/Log.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
void FitBlending(UberShader::pixel_ubershader_uid_data& ps, BlendingState& blending)
{
  // The shader blends by itself then, and only the write masks are left to the host.
  if (g_backend_info.bSupportsFramebufferFetch)
  {
    BlendingState masks;
    masks.SetColorUpdate(blending.ColorUpdate());
    masks.SetAlphaUpdate(blending.AlphaUpdate());
    blending = masks;
    ps.SetNoDualSource(true);
    return;
  }

  if (blending.LogicOpEnable() && !g_backend_info.bSupportsLogicOps)
  {
    if (!blending.IsLogicOpApproximationExact())
    {
      LOG_WARNING(Video,
                  "Approximating logic op with blending, this will produce incorrect rendering.");
    }
    blending.ApproximateLogicOpWithBlending();
  }

  // This follows the approximation so that it judges the state that will be used. With the driver
  // bug, dual source blending stays on only where the state requires it. State and shader change
  // together, because factors that read a second source need a shader that writes one.
  if (!g_backend_info.bSupportsDualSourceBlend ||
      (HasDriverBug(DriverBug::BrokenDualSourceBlend) && !blending.RequiresDualSourceBlend()))
  {
    blending.SetUseDualSrc(false);
    ps.SetNoDualSource(true);
  }
}

const NativeVertexFormat* GetPositionOnlyFormat()
{
  PortableVertexDeclaration declaration;
  declaration.stride = 4 * sizeof(float);
  declaration.position = {.type = ComponentFormat::Float, .components = 4, .enable = true};
  return VertexLoaderManager::GetCompleteFormat(declaration);
}

// Where the vertex format plays no part, the commonest states make pipelines that draws really use.
std::vector<BlendingState> ListBlendingStates(const UberShader::pixel_ubershader_uid_data& ps)
{
  BlendingState plain = RenderState::GetNoBlendingBlendState();
  // Blending doesn't apply to integer targets, so a shader with integer output is paired with a
  // logic op.
  if (ps.UintOutput())
  {
    plain.SetLogicOpEnable(true);
    plain.SetLogicMode(LogicOp::And);
  }
  // The list has one state here, three for integer output or without dual source, and four
  // otherwise.
  if (!g_backend_info.bSupportsDynamicVertexLoader)
    return {plain};

  BlendingState color_only = plain;
  color_only.SetAlphaUpdate(false);
  BlendingState alpha_only = plain;
  alpha_only.SetColorUpdate(false);
  if (ps.UintOutput() || ps.NoDualSource())
    return {plain, color_only, alpha_only};

  BlendingState translucent = plain;
  translucent.SetBlendEnable(true);
  translucent.SetUseDualSrc(true);
  translucent.SetColorFactors(SrcBlendFactor::SrcAlpha, DstBlendFactor::InvSrcAlpha);
  return {plain, color_only, alpha_only, translucent};
}

// The uid is taken by value, so each round can overwrite its geometry, rasterization and blending
// fields without changing the caller's.
void EnumerateVariants(const ShaderTarget& target, UberPipelineUid uid,
                       const std::function<void(const UberPipelineUid&)>& callback)
{
  EnumerateGeometryShaderUids([&](const GeometryShaderUid& gs_uid) {
    // The stages hand texture coordinates to one another, so their counts must agree. Without
    // geometry shaders on the host only the passthrough uids remain, which still gives plain
    // triangles their pipelines.
    if (gs_uid->TexGenCount() != uid.vs_uid->TexGenCount() ||
        (!gs_uid->IsPassthrough() && !target.host.Has(ShaderHostConfig::gpu_geometry_shaders)))
    {
      return;
    }

    uid.gs_uid = gs_uid;
    uid.rasterization_state = RenderState::GetNoCullRasterizationState(gs_uid->GetPrimitive());
    for (const BlendingState blending : ListBlendingStates(*uid.ps_uid))
    {
      uid.blending_state = blending;
      callback(uid);
    }
  });
}
}  // namespace

UberPipelineUid FixUberPipelineUid(const UberPipelineUid& requested)
{
  UberPipelineUid uid = requested;
  if (g_backend_info.bSupportsDynamicVertexLoader)
    uid.vertex_format = nullptr;

  FitBlending(*uid.ps_uid, uid.blending_state);

  // The primitive is held in both the rasterization state and the geometry uid, and both must name
  // the same one.
  if (g_active_video_config.UsesVSForLinePointExpansion())
  {
    const PrimitiveType triangles = g_backend_info.bSupportsPrimitiveRestart
                                        ? PrimitiveType::TriangleStrip
                                        : PrimitiveType::Triangles;
    uid.rasterization_state.SetPrimitive(triangles);
    uid.gs_uid->SetPrimitive(triangles);
  }
  return uid;
}

void EnumerateUberPipelineUids(const ShaderTarget& target,
                               const std::function<void(const UberPipelineUid&)>& callback)
{
  UberPipelineUid uid;
  uid.vertex_format = GetPositionOnlyFormat();
  uid.depth_state = RenderState::GetNoDepthTestingDepthState();

  UberShader::EnumerateVertexUberShaderUids([&](const UberShader::VertexShaderUid& vs_uid) {
    UberShader::EnumeratePixelUberShaderUids([&](const UberShader::PixelShaderUid& ps_uid) {
      if (ps_uid->TexGenCount() != vs_uid->TexGenCount())
        return;

      uid.vs_uid = vs_uid;
      uid.ps_uid = ps_uid;
      // This comes before the variants are listed, since ListBlendingStates reads its flags from
      // the cleared uid.
      UberShader::ClearUnusedPixelUberShaderUidBits(target.api, target.host, uid.ps_uid);
      EnumerateVariants(target, uid, callback);
    });
  });
}
}  // namespace VideoCommon
