/*
 * Translates registers and settings into the uniforms that pixel shaders read. Setters that need
 * little more than their own register write the constants directly, mostly from bpmem, which must
 * hold the new value before the call. Fog range, viewport depth, and indirect stages combine
 * several registers, so their setters raise flags and SetConstants does the work before a draw.
 * Changes set the inherited dirty flag, often through Update, which skips a value that is already
 * there. Init and a loaded state both go through Dirty for what depends on the host.
 */
#include "VideoCommon/Constants/PixelShaderManager.h"

#include <utility>

#include "Common/Alert.h"
#include "Common/Math/MathUtil.h"
#include "Common/PointerWrap.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/RenderState.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// The components of the packed constants.
enum : u32
{
  PACK1_COLOR_COMBINER = 0,
  PACK1_ALPHA_COMBINER = 1,
  PACK1_TEV_INDIRECT = 2,
  PACK1_INDIRECT_REFERENCE = 3,

  PACK2_TEV_ORDER = 0,
  PACK2_KONST_SELECT = 1,
  PACK2_SAMPLER_MODE = 2,
  PACK2_SAMPLER_LOD = 3,
};

// Makes the word non-zero even for a test whose register is.
constexpr u32 ALPHA_TEST_MAY_FAIL = 1u << 31;
// Sets a stage in use apart from an unused one, since coordinate 0 with map 0 would otherwise give
// zero as well.
constexpr u32 INDIRECT_STAGE_USED = 1u << 16;

// How the red, green, blue and alpha of a texel make up a depth, by format.
constexpr std::array<int4, 3> Z_TEXTURE_WEIGHTS = {
    {{0, 0, 0, 1}, {1, 0, 0, 256}, {65536, 256, 1, 0}}};

// A register value of 64 stands for a factor of 1, as 64 * 4 / 256 is 1.
constexpr float FOG_RANGE_FACTOR_UNIT = 4.0f / 256;

bool IsFogDisabled()
{
  return g_active_video_config.DisableFog;
}

bool ReducesToRGBA6()
{
  return bpmem.pe_control.HasAlpha() && !g_active_video_config.ForceTrueColor;
}
}  // namespace

void PixelShaderManager::Init()
{
  *this = {};
  // After the reset to zero, these setters fill in constants that need not be zero even when their
  // registers are.
  for (u32 matrix = 0; matrix < NUM_INDIRECT_MATRICES; ++matrix)
    SetIndMatrixChanged(matrix);
  SetZTextureTypeChanged();
  for (u32 coordinate = 0; coordinate < bpmem.texcoord_scales.size(); ++coordinate)
    SetTexCoordChanged(coordinate);
  // These entries are fixed from here on; the entries for konstant colours are filled by
  // SetTevKonstColor.
  for (u32 i = 0; i < KonstSelection::FRACTIONS.size(); ++i)
    constants.konstLookup[i].fill(KonstSelection::FRACTIONS[i]);

  // A write of zero to a register that is zero never arrives here, and a test of "never" is zero.
  SetAlphaTestChanged();
  // Needs the framebuffer manager to exist, because the scale is read from it.
  Dirty();
}

void PixelShaderManager::Dirty()
{
  // The range adjustment contains a width in host pixels, so a new scale makes it stale.
  m_fog_range_changed = true;
  // Inverted so that shaders can go from host pixels to the guest's by multiplying: a scale of 4
  // gives 0.25.
  constants.cefbscale = {1.0f / g_framebuffer_manager->EFBToScaledXf(1.0f),
                         1.0f / g_framebuffer_manager->EFBToScaledYf(1.0f)};
  SetFogParamChanged();
}

void PixelShaderManager::DoState(PointerWrap& p)
{
  // The flags are saved too, because a state can be taken after a register write and before the
  // draw that would resolve it.
  p.Do(m_fog_range_changed, m_viewport_changed, m_indirect_changed, m_dest_alpha_changed);
  p.Do(constants);
  // Settings and scale may have changed since the state was saved. This also sets the dirty flag,
  // so the loaded block is uploaded.
  if (p.IsReading())
    Dirty();
}

void PixelShaderManager::SetConstants()
{
  // Each flag is lowered as it is tested, so many register writes between two draws cost one
  // recomputation.
  if (std::exchange(m_fog_range_changed, false))
    UpdateFogRange();
  if (std::exchange(m_viewport_changed, false))
    UpdateViewport();
  if (std::exchange(m_indirect_changed, false))
    UpdateIndirectStages();
  if (m_dest_alpha_changed)
    Update(constants.bpmem_dstalpha, bpmem.StoresConstantAlpha() ? bpmem.constant_alpha.hex : 0);
}

void PixelShaderManager::UpdateFogRange()
{
  // Set before the branch because both outcomes write constants.
  dirty = true;
  const FogRegisters& fog = bpmem.fog;
  if (IsFogDisabled() || !fog.range_base.Enabled())
  {
    // A centre of 0 and a width of 1 are neutral, and a width other than 0 keeps a division by it
    // defined.
    constants.cfogf[2] = 0;
    constants.cfogf[3] = 1;
    return;
  }

  // The centre goes to the shader in clip units, from -1 at the viewport's left to 1 at its right.
  const float width = 2.0f * xfmem.viewport.wd;
  // With a width of 640, a centre of 160 after the origin is taken off becomes 160 / 640 * 2 - 1 =
  // -0.5.
  const int center = fog.range_base.Center() - FogRangeBase::SCREEN_ORIGIN;
  constants.cfogf[2] = float(center) / width * 2.0f - 1.0f;
  // The width goes over in host pixels. The guest can put any float in the viewport, and a plain
  // cast of one beyond the integer's range is undefined, hence the saturation.
  constants.cfogf[3] =
      float(g_framebuffer_manager->EFBToScaledX(Common::SaturatingCast<s16>(width)));
  // Four factors share a vector: factor 5 goes to cfogrange[1][1].
  for (u32 i = 0; i < FogRegisters::NUM_RANGE_FACTORS; ++i)
    constants.cfogrange[i / 4][i % 4] = float(fog.RangeFactor(i)) * FOG_RANGE_FACTOR_UNIT;
}

void PixelShaderManager::UpdateViewport()
{
  constants.czbias[1][0] = Common::SaturatingCast<s32>(xfmem.viewport.farZ);
  constants.czbias[1][1] = Common::SaturatingCast<s32>(xfmem.viewport.zRange);
  dirty = true;
}

void PixelShaderManager::UpdateIndirectStages()
{
  // Cleared first because the loop below only writes the stages that an active TEV stage names; an
  // old reference would otherwise still count as used.
  for (u32 stage = 0; stage < NUM_INDIRECT_STAGES; ++stage)
    constants.bpmem_pack1[stage][PACK1_INDIRECT_REFERENCE] = 0;

  const IndirectReferences references = bpmem.indirect_references;
  for (u32 stage = 0; stage < bpmem.gen_mode.TevStageCount(); ++stage)
  {
    const TevIndirect indirect = bpmem.tev_indirects[stage];
    // This component is indexed by the TEV stage, the reference below by the indirect stage that
    // it names, so one pass fills both.
    constants.bpmem_pack1[stage][PACK1_TEV_INDIRECT] = indirect.AllFields();

    const u32 source = indirect.IndirectStage();
    // An indirect stage at or above the enabled count does not run, so its reference stays zero.
    if (indirect.IsActive() && source < bpmem.gen_mode.IndirectStageCount())
    {
      // Coordinate 2 with map 3 gives 0x10302. TEV stages that share an indirect stage write the
      // same word again.
      constants.bpmem_pack1[source][PACK1_INDIRECT_REFERENCE] =
          references.TexCoord(source) | references.TexMap(source) << 8 | INDIRECT_STAGE_USED;
    }
  }
  dirty = true;
}

void PixelShaderManager::SetTevColor(u32 index, ColorComponent component, s32 value)
{
  constants.color[index][u32(component)] = value;
  dirty = true;
}

void PixelShaderManager::SetTevKonstColor(u32 index, ColorComponent component, s32 value)
{
  constants.k[index][u32(component)] = value;
  // The table holds a colour as a whole and each component spread over four, so a shader finds a
  // konstant with one lookup. Green of 80 for colour 1 sets the second component of its whole
  // entry and fills its green entry with 80. Alpha has no place in the whole entry.
  if (component != ColorComponent::Alpha)
    constants.konstLookup[KonstSelection::OfColor(index)][u32(component)] = value;
  constants.konstLookup[KonstSelection::OfComponent(index, component)].fill(value);
  dirty = true;
}

void PixelShaderManager::SetTevOrder(u32 index, u32 word)
{
  Update(constants.bpmem_pack2[index][PACK2_TEV_ORDER], word);
}

void PixelShaderManager::SetTevKSel(u32 index, u32 word)
{
  Update(constants.bpmem_pack2[index][PACK2_KONST_SELECT], word);
}

void PixelShaderManager::SetTevCombiner(u32 stage, bool alpha, u32 word)
{
  Update(constants.bpmem_pack1[stage][alpha ? PACK1_ALPHA_COMBINER : PACK1_COLOR_COMBINER], word);
}

void PixelShaderManager::SetGenModeChanged()
{
  constants.bpmem_genmode = bpmem.gen_mode.hex;
  // The register holds the numbers of TEV and indirect stages, which bound the loop and the test
  // in UpdateIndirectStages.
  m_indirect_changed = true;
  dirty = true;
}

void PixelShaderManager::SetTexDims(u32 texmap, u32 width, u32 height)
{
  // Only the first two components belong to the texture map; SetTexCoordChanged owns the other
  // two, so neither setter may write the whole vector.
  Update(constants.texdim[texmap][0], s32(width));
  Update(constants.texdim[texmap][1], s32(height));
}

void PixelShaderManager::SetSamplerState(u32 texmap, u32 first_word, u32 second_word)
{
  Update(constants.bpmem_pack2[texmap][PACK2_SAMPLER_MODE], first_word);
  Update(constants.bpmem_pack2[texmap][PACK2_SAMPLER_LOD], second_word);
}

void PixelShaderManager::SetTexCoordChanged(u32 coordinate)
{
  constants.texdim[coordinate][2] = s32(bpmem.texcoord_scales[coordinate].s.Scale());
  constants.texdim[coordinate][3] = s32(bpmem.texcoord_scales[coordinate].t.Scale());
  dirty = true;
}

void PixelShaderManager::SetIndMatrixChanged(u32 matrix)
{
  const auto& [a, b, c] = bpmem.indirect_matrices[matrix].columns;
  // The scale is an exponent turned into a right shift: one step more in the scale is one bit less
  // of shift and doubles the offset.
  const s32 shift = IndirectMatrix::UNIT_SCALE - bpmem.indirect_matrices[matrix].Scale();
  constants.cindmtx[matrix * 2] = {a.Upper(), b.Upper(), c.Upper(), shift};
  constants.cindmtx[matrix * 2 + 1] = {a.Lower(), b.Lower(), c.Lower(), shift};
  dirty = true;
}

void PixelShaderManager::SetIndTexScaleChanged(bool high)
{
  // One register serves two indirect stages, so the vector holds S and T of the first, then S and
  // T of the second.
  const IndirectScalePair pair = bpmem.indirect_scales[high];
  constants.cindscale[high] = {s32(pair.ShiftS(0)), s32(pair.ShiftT(0)), s32(pair.ShiftS(1)),
                               s32(pair.ShiftT(1))};
  dirty = true;
}

void PixelShaderManager::SetFogColorChanged()
{
  if (IsFogDisabled())
    return;
  const FogColor color = bpmem.fog.color;
  constants.cfogcolor = {color.Red(), color.Green(), color.Blue(), 0};
  dirty = true;
}

void PixelShaderManager::SetFogParamChanged()
{
  const FogRegisters& fog = bpmem.fog;
  // The fixed values hide what the guest writes while fog is off. Dirty calls this method again,
  // which brings the guest's values back after the setting changes.
  const bool disabled = IsFogDisabled();
  constants.cfogf[0] = disabled ? 0.0f : GetFogA(fog);
  constants.cfogf[1] = disabled ? 0.0f : GetFogC(fog);
  constants.cfogi[1] = disabled ? 1 : s32(fog.b_magnitude);
  constants.cfogi[3] = disabled ? 1 : s32(fog.b_shift.hex);
  constants.bpmem_fogParam3 = disabled ? 0 : fog.c.hex;
  dirty = true;
}

void PixelShaderManager::SetFogRangeAdjustChanged()
{
  if (IsFogDisabled())
    return;
  // The register's word can go over at once, but the centre and width also need the viewport and
  // wait for the draw.
  Update(constants.bpmem_fogRangeBase, bpmem.fog.range_base.hex);
  m_fog_range_changed = true;
}

void PixelShaderManager::SetViewportChanged()
{
  m_viewport_changed = true;
  // The fog centre is expressed relative to the viewport's width, so it changes along with it.
  m_fog_range_changed = true;
}

void PixelShaderManager::SetZTextureBias()
{
  constants.czbias[1][3] = s32(bpmem.z_texture_bias.Bias());
  dirty = true;
}

void PixelShaderManager::SetZTextureTypeChanged()
{
  const ZTexFormat format = bpmem.z_texture_mode.Format();
  // An unknown format keeps the earlier weights, as its number would index past the table. For the
  // third format, red 1, green 2 and blue 3 make 65536 + 512 + 3 = 66051.
  if (u32(format) < Z_TEXTURE_WEIGHTS.size())
    constants.czbias[0] = Z_TEXTURE_WEIGHTS[u32(format)];
  else
    ALERT_WARNING("Invalid ztex format {}", format);
  dirty = true;
}

void PixelShaderManager::SetZTextureOpChanged()
{
  constants.bpmem_ztex_op = u32(bpmem.z_texture_mode.Op());
  dirty = true;
}

void PixelShaderManager::SetZSlope(float dfdx, float dfdy, float f0)
{
  constants.czslope = {dfdx, dfdy, f0, 0};
  dirty = true;
}

void PixelShaderManager::SetAlpha()
{
  // Two registers share this vector, so a write to either the alpha test or the constant alpha
  // calls for this method.
  constants.alphaRef = {bpmem.alpha_test.Reference0(), bpmem.alpha_test.Reference1(), 0,
                        bpmem.constant_alpha.Alpha()};
  dirty = true;
}

void PixelShaderManager::SetAlphaTestChanged()
{
  const AlphaTest test = bpmem.alpha_test;
  const bool always_passes = test.Result() == AlphaTestResult::Pass;
  Update(constants.bpmem_alphaTest, always_passes ? 0 : test.hex | ALPHA_TEST_MAY_FAIL);
  // The blending state is derived from bpmem as a whole, so this setter has to refresh it too.
  UpdateBlending();
}

void PixelShaderManager::SetDestAlphaChanged()
{
  m_dest_alpha_changed = true;
  UpdateBlending();
}

void PixelShaderManager::SetZModeControl()
{
  Update(constants.bpmem_late_ztest, bpmem.UsesLateDepthTest());
  Update(constants.bpmem_rgba6_format, ReducesToRGBA6());
  // The calls form a chain: this one leads to dithering, then to destination alpha, then to the
  // blending state. A change of pixel format thereby reaches all that depends on it.
  SetBlendModeChanged();
}

void PixelShaderManager::SetBlendModeChanged()
{
  // Dithering counts only where colours are reduced, so this has to be worked out again when
  // either the format or the blend mode changes.
  Update(constants.bpmem_dither, ReducesToRGBA6() && bpmem.blend_mode.Dithers());
  SetDestAlphaChanged();
}

// For hosts on which the uber shader does the blending.
void PixelShaderManager::UpdateBlending()
{
  // Worked out whole at each call. Update compares member by member, so a register write that
  // leaves the result alone causes no upload.
  const BlendingState state = BlendingState::Generate(bpmem);
  Update(constants.blend_enable, state.BlendEnable());
  Update(constants.blend_src_factor, u32(state.SrcFactor()));
  Update(constants.blend_src_factor_alpha, u32(state.SrcFactorAlpha()));
  Update(constants.blend_dst_factor, u32(state.DstFactor()));
  Update(constants.blend_dst_factor_alpha, u32(state.DstFactorAlpha()));
  Update(constants.blend_subtract, state.Subtract());
  Update(constants.blend_subtract_alpha, state.SubtractAlpha());
  Update(constants.logic_op_enable, state.LogicOpEnable());
  Update(constants.logic_op_mode, u32(state.LogicMode()));
}

void PixelShaderManager::SetBoundingBoxActive(bool active)
{
  const bool enable = active && g_active_video_config.BBoxEnable;
  if (enable == (constants.bpmem_bounding_box != 0))
    return;
  constants.bpmem_bounding_box = active;
  dirty = true;
}
