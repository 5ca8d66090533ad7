/*
 * Condenses the guest's registers and the video configuration into the bit-packed uid of a
 * specialised pixel shader. `GetPixelShaderUid` starts from an empty uid and lets the `Describe`
 * functions fill it; values that the shader would not read are mostly left at zero, so that states
 * that differ just in them get the same uid. Some steps read back what earlier ones stored, so
 * their order matters. `ClearUnusedPixelShaderUidBits` then adapts the uid to a host.
 */
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"

#include <algorithm>
#include <cstddef>

#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
void DescribeTexGens(pixel_shader_uid_data& uid)
{
  // The register can hold more than there are texgens. The projections have one bit each, from bit
  // 6 up to the indirect references at bit 14, so a ninth would overwrite a reference.
  uid.SetTexGenCount(std::min(bpmem.gen_mode.TexGenCount(), NUM_XF_TEXGENS));
  for (u32 i = 0; i < uid.TexGenCount(); ++i)
    uid.SetProjection(i, xfmem.texgen_controls[i].Projection());
}

void DescribeIndirectStages(pixel_shader_uid_data& uid)
{
  uid.SetIndirectStageCount(bpmem.gen_mode.IndirectStageCount());
  for (u32 stage = 0; stage < bpmem.gen_mode.TevStageCount(); ++stage)
  {
    const TevIndirect indirect = bpmem.tev_indirects[stage];
    if (!indirect.IsActive())
      continue;

    const u32 index = indirect.IndirectStage();
    uid.SetUsesIndirectStage(index);
    // A stage may name an indirect stage beyond the count. It is marked as used, but its reference
    // stays zero.
    if (index < uid.IndirectStageCount())
    {
      uid.SetIndirectReference(index, bpmem.indirect_references.TexMap(index),
                               bpmem.indirect_references.TexCoord(index));
    }
  }
}

void DescribeTevStage(tev_stage_uid_data& uid, u32 stage)
{
  const TevStageCombiners combiners = bpmem.tev_combiners[stage];
  const TevOrder order = bpmem.GetTevOrder(stage);

  uid.SetTexCoord(order.TexCoord());
  uid.SetIndirect(bpmem.tev_indirects[stage]);
  uid.SetCombiners(combiners);
  // Channel, swap tables, texture map and constants are stored if the stage reads them, and
  // otherwise stay zero.
  if (combiners.ReadsRasColor())
    uid.SetRasColor(order.ColorChannel(), bpmem.GetSwapTable(combiners.alpha.RasSwapTable()));
  if (order.TextureEnabled())
    uid.SetTexture(order.TexMap(), bpmem.GetSwapTable(combiners.alpha.TexSwapTable()));
  if (combiners.ReadsKonst())
    uid.SetKonst(bpmem.GetKonstColorSelection(stage), bpmem.GetKonstAlphaSelection(stage));
}

void DescribeTests(pixel_shader_uid_data& uid)
{
  uid.SetAlphaTestResult(bpmem.alpha_test.Result());
  uid.SetDepthTest(GetEmulatedZ());
  uid.SetPerPixelDepth(NeedsPerPixelDepth());
  uid.SetFreezesDepth(bpmem.gen_mode.FreezesDepth());
  uid.SetDepthTextureOp(bpmem.z_texture_mode.Op());
  // `TestsAlpha` looks at the alpha test's result and the depth test, so both must be stored
  // before this.
  if (uid.TestsAlpha())
    uid.SetAlphaTest(bpmem.alpha_test);
}

void DescribeOutput(pixel_shader_uid_data& uid)
{
  uid.SetStoresConstantAlpha(bpmem.StoresConstantAlpha());
  uid.SetRGBA6(bpmem.pe_control.HasAlpha() && !g_active_video_config.ForceTrueColor);
  // Reads back the bit stored just above, so forcing true colour turns dithering off too.
  uid.SetDithers(uid.IsRGBA6() && bpmem.blend_mode.Dithers());
  uid.SetUintOutput(bpmem.blend_mode.UseLogicOp());
  uid.SetUpdatesBoundingBox(g_active_video_config.BBoxEnable && g_bounding_box->IsEnabled());
}
}  // namespace

// A host that is forced to test early ignores the depth that the shader computes. That is the
// lesser evil only where the alpha test may discard pixels, and never with a frozen depth plane.
EmulatedZ GetEmulatedZ()
{
  if (!bpmem.z_mode.TestEnabled())
    return EmulatedZ::Disabled;
  if (bpmem.UsesLateDepthTest())
    return EmulatedZ::Late;

  // An early test with an undetermined alpha test is forced, for instance, even without fast
  // depth. If the alpha test is sure to pass, it stays `Early`.
  const bool may_discard = bpmem.alpha_test.Result() == AlphaTestResult::Undetermined;
  const bool is_forced =
      (g_active_video_config.FastDepthCalc || may_discard) && !bpmem.gen_mode.FreezesDepth();
  return is_forced ? EmulatedZ::ForcedEarly : EmulatedZ::Early;
}

bool NeedsPerPixelDepth()
{
  const EmulatedZ test = GetEmulatedZ();
  if (test == EmulatedZ::Disabled || test == EmulatedZ::ForcedEarly)
    return false;
  // `Early` always ends up true here: with fast depth and no frozen plane it would have been
  // forced. With fast depth, `Late` needs a frozen plane or a depth texture.
  return !g_active_video_config.FastDepthCalc || bpmem.gen_mode.FreezesDepth() ||
         (test == EmulatedZ::Late && bpmem.z_texture_mode.Op() != ZTexOp::Disabled);
}

PixelShaderUid GetPixelShaderUid()
{
  const u32 stage_count = bpmem.gen_mode.TevStageCount();

  PixelShaderUid uid;
  DescribeTexGens(*uid);
  DescribeIndirectStages(*uid);
  uid->SetTevStageCount(stage_count);
  for (u32 stage = 0; stage < stage_count; ++stage)
    DescribeTevStage(uid->stages[stage], stage);
  DescribeTests(*uid);
  uid->SetFog(bpmem.fog);
  DescribeOutput(*uid);

  // Counts the bytes up to the last stage described: with three stages, 20 + 3 * 20 = 80.
  uid->used_size =
      u32(offsetof(pixel_shader_uid_data, stages) + stage_count * sizeof(tev_stage_uid_data));
  if (g_active_video_config.EnablePixelLighting)
  {
    uid->SetColorChannelCount(xfmem.color_channels.Count());
    uid->lighting = GetLightingShaderUid();
    // The lighting data lies behind the whole array of stages, so the unused stages between count
    // as well.
    uid->used_size = sizeof(pixel_shader_uid_data);
  }
  return uid;
}

bool NeedsUintOutputForLogicOps(APIType api, ShaderHostConfig host)
{
  // Direct3D performs logic operations on integer render targets only, so the shader has to output
  // integers there.
  return api == APIType::D3D && host.Has(ShaderHostConfig::gpu_logic_ops);
}

void ClearUnusedPixelShaderUidBits(APIType api, ShaderHostConfig host, PixelShaderUid& uid)
{
  if (!NeedsUintOutputForLogicOps(api, host))
    uid->SetUintOutput(false);
  // The box is updated from the shader, which takes both flags. Either one missing clears the bit.
  if (!host.Has(ShaderHostConfig::bbox) || !host.Has(ShaderHostConfig::gpu_bbox))
    uid->SetUpdatesBoundingBox(false);
}
