// Keeps the pixel shaders' constants in step with the registers. A register write calls the setter
// of its name; what depends on several registers is worked out once, before the next draw.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Constants/ConstantBlock.h"
#include "VideoCommon/Constants/ShaderConstants.h"

class PointerWrap;
enum class ColorComponent : u32;

class PixelShaderManager : public ConstantBlock<PixelShaderConstants>
{
public:
  void Init();
  // Recomputes what depends on the settings and on the framebuffer's scale.
  void Dirty();
  void DoState(PointerWrap& p);

  // Before each draw.
  void SetConstants();

  void SetTevColor(u32 index, ColorComponent component, s32 value);
  void SetTevKonstColor(u32 index, ColorComponent component, s32 value);
  void SetTevOrder(u32 index, u32 word);
  void SetTevKSel(u32 index, u32 word);
  void SetTevCombiner(u32 stage, bool alpha, u32 word);
  void SetGenModeChanged();

  void SetTexDims(u32 texmap, u32 width, u32 height);
  void SetSamplerState(u32 texmap, u32 first_word, u32 second_word);
  void SetTexCoordChanged(u32 coordinate);

  void SetIndMatrixChanged(u32 matrix);
  void SetIndTexScaleChanged(bool high);
  void SetTevIndirectChanged() { m_indirect_changed = true; }

  void SetFogColorChanged();
  void SetFogParamChanged();
  void SetFogRangeAdjustChanged();
  void SetViewportChanged();

  void SetZTextureBias();
  void SetZTextureTypeChanged();
  void SetZTextureOpChanged();
  void SetZSlope(float dfdx, float dfdy, float f0);

  void SetAlpha();
  void SetAlphaTestChanged();
  void SetDestAlphaChanged();
  void SetZModeControl();
  void SetBlendModeChanged();
  void SetBoundingBoxActive(bool active);

  // The uniforms of a graphics mod's own shader, which a back end uploads beside the block.
  std::span<const u8> custom_constants;
  bool custom_constants_dirty = false;

private:
  void UpdateFogRange();
  void UpdateViewport();
  void UpdateIndirectStages();
  void UpdateBlending();

  bool m_fog_range_changed = false;
  bool m_viewport_changed = false;
  bool m_indirect_changed = false;
  bool m_dest_alpha_changed = false;
};
