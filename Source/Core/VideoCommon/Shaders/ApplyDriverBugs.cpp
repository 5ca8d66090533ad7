/*
 * Turns the pipeline uid that the guest state asks for into one that the present device can run.
 * FitPixelStages settles logic ops, dual source blending and early depth by moving work between
 * the blending state and the pixel shader uid, and its steps build on each other, so their order
 * matters. Points and lines are then expanded in the vertex shader where the configuration wants
 * that. The work is done on a copy, so the caller can keep the requested uid as its key.
 */
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
void ApproximateLogicOp(pixel_shader_uid_data& ps, BlendingState& blending)
{
  if (!blending.IsLogicOpApproximationExact())
  {
    LOG_WARNING(Video,
                "Approximating logic op with blending, this will produce incorrect rendering.");
  }
  // The logic mode has to be read before the next call rewrites the blending state.
  if (blending.LogicOpApproximationNeedsShaderHelp())
    ps.SetApproximatedLogicOp(blending.LogicMode());
  blending.ApproximateLogicOpWithBlending();
}

void DropDualSource(pixel_shader_uid_data& ps, BlendingState& blending)
{
  ps.SetNoDualSource(true);
  blending.SetUseDualSrc(false);
}

// Copies the logic op and the blend factors into the pixel shader uid and then switches off their
// fixed-function counterparts, which would otherwise be applied on top of the shader's result.
void MoveOutputMergerIntoShader(pixel_shader_uid_data& ps, BlendingState& blending)
{
  ps.SetNoDualSource(true);
  if (blending.LogicOpEnable())
  {
    ps.SetAppliedLogicOp(blending.LogicMode());
    blending.SetLogicOpEnable(false);
  }
  if (blending.BlendEnable())
  {
    ps.SetColorBlending(blending.SrcFactor(), blending.DstFactor(), blending.Subtract());
    ps.SetAlphaBlending(blending.SrcFactorAlpha(), blending.DstFactorAlpha(),
                        blending.SubtractAlpha());
    blending.SetBlendEnable(false);
  }
}

void UseFramebufferFetchWhereNeeded(pixel_shader_uid_data& ps, BlendingState& blending)
{
  bool is_needed = (blending.LogicOpEnable() && !g_backend_info.bSupportsLogicOps) ||
                   (blending.UseDualSrc() && !g_backend_info.bSupportsDualSourceBlend);

  const bool can_force_early_depth =
      g_backend_info.bSupportsEarlyZ && !HasDriverBug(DriverBug::OldMacOSFramebufferFetch);
  if (ps.DepthTest() == EmulatedZ::ForcedEarly && !can_force_early_depth)
  {
    ps.SetDepthTest(EmulatedZ::EarlyWithFBFetch);
    ps.SetNoDualSource(true);
    // In this depth mode plain blending goes into the shader as well, even where the device could
    // do it.
    is_needed |= blending.BlendEnable();
  }

  if (is_needed)
    MoveOutputMergerIntoShader(ps, blending);
}

void FitPixelStages(pixel_shader_uid_data& ps, BlendingState& blending, DepthState depth)
{
  const bool has_fetch = g_backend_info.bSupportsFramebufferFetch;
  const bool has_dual_source = g_backend_info.bSupportsDualSourceBlend;

  // The order of the depth test and the alpha test shows only in the depth that is written.
  if (ps.DepthTest() == EmulatedZ::ForcedEarly && !depth.UpdateEnable())
    ps.SetDepthTest(EmulatedZ::Early);

  if (blending.LogicOpEnable() && !g_backend_info.bSupportsLogicOps && !has_fetch)
    ApproximateLogicOp(ps, blending);

  const bool dual_source_has_a_price =
      (!has_dual_source && has_fetch) || HasDriverBug(DriverBug::BrokenDualSourceBlend);
  if (dual_source_has_a_price && !blending.RequiresDualSourceBlend())
    DropDualSource(ps, blending);

  if (has_fetch)
    UseFramebufferFetchWhereNeeded(ps, blending);
  // Has to follow the framebuffer fetch step, which reads UseDualSrc to see that blending belongs
  // in the shader. Were the flag cleared first, a device with fetch but no dual source would keep
  // its fixed-function blending.
  if (!has_dual_source)
    DropDualSource(ps, blending);

  // With framebuffer fetch but no early depth the mode is EarlyWithFBFetch by now, so this is left
  // for devices that have neither.
  if (ps.DepthTest() == EmulatedZ::ForcedEarly && !g_backend_info.bSupportsEarlyZ)
  {
    ASSERT(!ps.FreezesDepth());
    ps.SetDepthTest(EmulatedZ::EarlyWithZComplocHack);
  }
}

void ExpandInVertexShader(PipelineUid& uid, VSExpand expansion)
{
  // Has to be fetched before vertex_format is cleared below. The shader uid takes over what it
  // needs of the layout, as the pipeline then has no vertex format.
  const PortableVertexDeclaration& decl = uid.vertex_format->GetVertexDeclaration();
  uid.vs_uid->SetExpansion(expansion);
  uid.vs_uid->SetPosition3D(decl.position.components >= 3);
  for (u32 i = 0; i < decl.texcoords.size(); ++i)
  {
    if (!decl.texcoords[i].enable)
      continue;
    ASSERT(decl.texcoords[i].components <= 3);
    uid.vs_uid->SetTexCoordComponents(i, u32(decl.texcoords[i].components));
  }
  uid.vertex_format = nullptr;

  // As a strip a quad takes four indices and a restart, as separate triangles it takes six.
  const PrimitiveType quads = g_backend_info.bSupportsPrimitiveRestart
                                  ? PrimitiveType::TriangleStrip
                                  : PrimitiveType::Triangles;
  uid.rasterization_state.SetPrimitive(quads);
  uid.gs_uid->SetPrimitive(quads);
}
}  // namespace

PipelineUid ApplyDriverBugs(const PipelineUid& requested)
{
  PipelineUid uid = requested;
  FitPixelStages(*uid.ps_uid, uid.blending_state, uid.depth_state);

  if (g_active_video_config.UsesVSForLinePointExpansion())
  {
    const PrimitiveType primitive = uid.rasterization_state.GetPrimitive();
    if (primitive == PrimitiveType::Points)
      ExpandInVertexShader(uid, VSExpand::Point);
    else if (primitive == PrimitiveType::Lines)
      ExpandInVertexShader(uid, VSExpand::Line);
  }
  return uid;
}
}  // namespace VideoCommon
