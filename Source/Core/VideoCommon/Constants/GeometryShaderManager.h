// Keeps the constants with which shaders widen lines and points, and set the two eyes apart.

#pragma once

#include "Common/CommonTypes.h"
#include "VideoCommon/Constants/ConstantBlock.h"
#include "VideoCommon/Constants/ShaderConstants.h"

class PointerWrap;
enum class PrimitiveType : u32;

class GeometryShaderManager : public ConstantBlock<GeometryShaderConstants>
{
public:
  void Init();
  void DoState(PointerWrap& p);

  // Before each draw.
  void SetConstants(PrimitiveType primitive);

  void SetProjectionChanged() { m_projection_changed = true; }
  void SetViewportChanged() { m_viewport_changed = true; }
  void SetLinePtWidthChanged();
  void SetTexCoordChanged(u32 coordinate);

private:
  void UpdateStereo();

  bool m_projection_changed = false;
  bool m_viewport_changed = false;
};
