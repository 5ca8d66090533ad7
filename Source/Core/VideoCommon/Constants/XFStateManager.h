// Remembers which parts of the transform unit's memory and registers have changed since the last
// draw, so that only those are converted into vertex shader constants.

#pragma once

#include <utility>

#include "Common/CommonTypes.h"

class PointerWrap;

class XFStateManager
{
public:
  // Words counted from the start of their region; the end is exclusive.
  struct WordRange
  {
    s32 start = -1;
    s32 end = -1;

    bool IsClean() const { return start < 0; }
  };

  // Also zeroes the transform unit's memory.
  void Init();
  void DoState(PointerWrap& p);

  void InvalidateXFRange(u32 start, u32 end);
  // These two draw the pending vertices and store the word in the command processor's state.
  void SetTexMatrixChangedA(u32 value);
  void SetTexMatrixChangedB(u32 value);
  void SetViewportChanged() { m_viewport_changed = true; }
  void SetProjectionChanged() { m_projection_changed = true; }
  void SetLightingConfigChanged() { m_lighting_config_changed = true; }
  void SetTexMatrixInfoChanged() { m_tex_matrix_info_changed = true; }
  // 0 and 1 are the ambient colours, 2 and 3 the material colours.
  void SetMaterialColorChanged(u32 index) { m_changed_materials |= 1u << index; }

  // Each of these tells what has changed and forgets it.
  WordRange TakeTransformMatrices() { return std::exchange(m_transform_matrices, {}); }
  WordRange TakeNormalMatrices() { return std::exchange(m_normal_matrices, {}); }
  WordRange TakePostMatrices() { return std::exchange(m_post_matrices, {}); }
  WordRange TakeLights() { return std::exchange(m_lights, {}); }
  u32 TakeMaterials() { return std::exchange(m_changed_materials, 0); }
  bool TakeTexMatricesA() { return std::exchange(m_tex_matrices_a_changed, false); }
  bool TakeTexMatricesB() { return std::exchange(m_tex_matrices_b_changed, false); }
  bool TakePosNormalMatrix() { return std::exchange(m_pos_normal_matrix_changed, false); }
  bool TakeProjection() { return std::exchange(m_projection_changed, false); }
  bool TakeViewport() { return std::exchange(m_viewport_changed, false); }
  bool TakeTexMatrixInfo() { return std::exchange(m_tex_matrix_info_changed, false); }
  bool TakeLightingConfig() { return std::exchange(m_lighting_config_changed, false); }

private:
  void InvalidateDefaultMatrices(u32 start, u32 end);

  WordRange m_transform_matrices;
  WordRange m_normal_matrices;
  WordRange m_post_matrices;
  WordRange m_lights;
  u32 m_changed_materials = 0;
  bool m_tex_matrices_a_changed = false;
  bool m_tex_matrices_b_changed = false;
  bool m_pos_normal_matrix_changed = false;
  bool m_projection_changed = false;
  bool m_viewport_changed = false;
  bool m_tex_matrix_info_changed = false;
  bool m_lighting_config_changed = false;
};
