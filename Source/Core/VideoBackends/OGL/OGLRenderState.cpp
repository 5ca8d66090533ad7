/*
 * Translates the abstract rasterization, depth and blending states into OpenGL calls.
 * SetUpContextState makes the settings that hold for a whole context and reads g_backend_info,
 * which must be filled in before. RenderStateCache then compares a requested state with the
 * remembered one and returns early if they are equal. OpenGL state changed elsewhere goes
 * unnoticed by it, so whoever changes the write masks must call the Restore methods.
 */
#include "VideoBackends/OGL/OGLRenderState.h"

#include <array>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/DebugOutput.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/BackendInfo.h"

namespace OGL
{
namespace
{
using BlendFactors = std::array<GLenum, 8>;

// clang-format off
constexpr BlendFactors SOURCE_FACTORS = {
    GL_ZERO,      GL_ONE,                 GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
// Differs from the source table at indices 2 and 3, where a factor refers to the colour of the
// opposite side: index 2 is GL_DST_COLOR for the source but GL_SRC_COLOR here.
constexpr BlendFactors DESTINATION_FACTORS = {
    GL_ZERO,      GL_ONE,                 GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
// clang-format on

void SetCapability(GLenum capability, bool enable)
{
  (enable ? glEnable : glDisable)(capability);
}

// With dual source blending the shader's second output supplies the alpha to blend by, while the
// first still supplies the colour. Factors that do not use the source alpha pass through
// unchanged.
GLenum FromSecondOutput(GLenum factor)
{
  if (factor == GL_SRC_ALPHA)
    return GL_SRC1_ALPHA;
  return factor == GL_ONE_MINUS_SRC_ALPHA ? GL_ONE_MINUS_SRC1_ALPHA : factor;
}

void SetBlendFunction(BlendingState state)
{
  // Subtraction takes the source from the destination: with both factors one, a destination of
  // 0.75 and a source of 0.25 give 0.5.
  const auto equation = [](bool subtract) {
    return subtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD;
  };
  const auto factor = [state](const BlendFactors& factors, auto index) {
    return state.UseDualSrc() ? FromSecondOutput(factors[u32(index)]) : factors[u32(index)];
  };

  glBlendEquationSeparate(equation(state.Subtract()), equation(state.SubtractAlpha()));
  glBlendFuncSeparate(factor(SOURCE_FACTORS, state.SrcFactor()),
                      factor(DESTINATION_FACTORS, state.DstFactor()),
                      factor(SOURCE_FACTORS, state.SrcFactorAlpha()),
                      factor(DESTINATION_FACTORS, state.DstFactorAlpha()));
}
}  // namespace

void SetUpContextState(const GLContext& context)
{
  InstallDebugOutput();
  // OpenGL ES has no such switch and takes the point size from the vertex shader anyway.
  if (!context.IsGLES())
    glEnable(GL_PROGRAM_POINT_SIZE);
  // Clip space depth then runs from 0 to 1 instead of from -1 to 1, while the origin stays at the
  // lower left.
  if (g_backend_info.bSupportsClipControl)
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  if (g_backend_info.bSupportsDepthClamp)
    glEnable(GL_DEPTH_CLAMP);
  EnableClipDistances(true);
  if (g_backend_info.bSupportsPrimitiveRestart)
    GLHelpers::EnablePrimitiveRestart(context);
}

void EnableClipDistances(bool enable)
{
  // Without depth clamping OpenGL itself clips at the near and far planes, so the two distances
  // are left off.
  if (!g_backend_info.bSupportsDepthClamp)
    return;
  SetCapability(GL_CLIP_DISTANCE0, enable);
  SetCapability(GL_CLIP_DISTANCE1, enable);
}

// Back faces are always the ones culled; the mode chooses which those are.
void RenderStateCache::Apply(RasterizationState state)
{
  if (state == m_rasterization_state)
    return;
  m_rasterization_state = state;

  const CullMode mode = state.GetCullMode();
  SetCapability(GL_CULL_FACE, mode != CullMode::None);
  // With CullMode::Front, counter-clockwise triangles count as front faces and clockwise ones are
  // dropped. The other culling mode swaps the two.
  if (mode != CullMode::None)
    glFrontFace(mode == CullMode::Front ? GL_CCW : GL_CW);
}

void RenderStateCache::Apply(DepthState state)
{
  if (state == m_depth_state)
    return;
  // Has to be stored before RestoreDepthMask, which reads the remembered state.
  m_depth_state = state;

  SetCapability(GL_DEPTH_TEST, state.TestEnable());
  // The OpenGL comparison functions are consecutive, so 0 gives GL_NEVER and 7 gives GL_ALWAYS.
  // This relies on the abstract enum having the same order, as does the logic operation below,
  // which counts from GL_CLEAR.
  if (state.TestEnable())
    glDepthFunc(GL_NEVER + GLenum(state.Func()));
  RestoreDepthMask();
}

void RenderStateCache::Apply(BlendingState state)
{
  if (state == m_blend_state)
    return;
  m_blend_state = state;

  SetCapability(GL_BLEND, state.BlendEnable());
  SetBlendFunction(state);
  // OpenGL ES has no logic operations, so neither the switch nor the operation may be set there.
  if (!g_ogl_config.bIsES)
  {
    SetCapability(GL_COLOR_LOGIC_OP, state.LogicOpEnable());
    if (state.LogicOpEnable())
      glLogicOp(GL_CLEAR + GLenum(state.LogicMode()));
  }
  RestoreColorMask();
}

void RenderStateCache::RestoreColorMask() const
{
  const bool color = m_blend_state.ColorUpdate();
  glColorMask(color, color, color, m_blend_state.AlphaUpdate());
}

void RenderStateCache::RestoreDepthMask() const
{
  // OpenGL writes no depth while the test is off, so the mask is opened only if both test and
  // update are enabled.
  glDepthMask(m_depth_state.TestEnable() && m_depth_state.UpdateEnable());
}
}  // namespace OGL
