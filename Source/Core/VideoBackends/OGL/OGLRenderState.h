// The fixed-function state of the main context. It remembers what it has set, and sets it only
// when it changes.

#pragma once

#include "VideoCommon/Gfx/RenderState.h"

class GLContext;

namespace OGL
{
// What stays the same for a context's whole life. The shader compiler's contexts have it too, so
// that the driver need not compile their programs again for the main one.
void SetUpContextState(const GLContext& context);

// With depth clamping, the guest's vertex shaders clip at the near and far planes themselves.
void EnableClipDistances(bool enable);

class RenderStateCache
{
public:
  void Apply(RasterizationState state);
  void Apply(DepthState state);
  void Apply(BlendingState state);

  // For after a clear, which needs masks of its own.
  void RestoreColorMask() const;
  void RestoreDepthMask() const;

private:
  RasterizationState m_rasterization_state = RenderState::GetInvalidRasterizationState();
  DepthState m_depth_state = RenderState::GetInvalidDepthState();
  BlendingState m_blend_state = RenderState::GetInvalidBlendingState();
};
}  // namespace OGL
