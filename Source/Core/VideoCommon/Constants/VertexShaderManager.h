// Converts the transform unit's state into the vertex shaders' constants, and builds the projection
// matrix with the corrections for the aspect ratio and the free-look camera.

#pragma once

#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Math/Matrix.h"
#include "VideoCommon/Constants/ConstantBlock.h"
#include "VideoCommon/Constants/ShaderConstants.h"

class GraphicsModAction;
struct GraphicsModTextureActions;
class PointerWrap;
class XFStateManager;
struct PortableVertexDeclaration;

class VertexShaderManager : public ConstantBlock<VertexShaderConstants>
{
public:
  void Init();
  void DoState(PointerWrap& p);

  // Before each draw, with what graphics mods do to its textures. Also applies a changed
  // viewport to the graphics device.
  void SetConstants(XFStateManager& xf_state,
                    std::span<const GraphicsModTextureActions* const> texture_mods = {});
  // The projection alone, for those who need it earlier.
  void SetProjectionMatrix(XFStateManager& xf_state);
  void SetVertexFormat(u32 components, const PortableVertexDeclaration& declaration);

  // With the guest's own view, whatever the free-look camera does.
  float4 TransformToClipSpace(const float4& position, u32 matrix_index) const;

  // Whether the viewport's depth range is one that the host cannot apply, so that the vertex shader
  // must.
  static bool UseVertexDepthRange();
  // Where the guest's depth range is applied: by the host's viewport, by the vertex shader, or by
  // a pixel shader that works out every depth itself, the host's viewport then spanning them all.
  enum class DepthRangeStage : u8
  {
    Viewport,
    VertexShader,
    PixelShader,
  };
  static DepthRangeStage GetDepthRangeStage();
  // Whether vertices snap to the console's pixels at a higher internal resolution.
  static bool UseVertexRounding();

private:
  void UpdateMissingColor();
  void UpdateMatrixMemory(XFStateManager& xf_state);
  void UpdateLighting(XFStateManager& xf_state);
  void UpdateDefaultMatrices(XFStateManager& xf_state);
  void UpdateViewport();
  void UpdateTexGens();
  Matrix4x4 LoadProjectionMatrix();
  void SetModdedProjectionMatrix(XFStateManager& xf_state,
                                 std::span<const GraphicsModTextureActions* const> texture_mods);

  // Without the free-look camera's view.
  Matrix4x4 m_raw_projection;
  // Of the mods whose actions change the current projection; kept to spare allocations.
  std::vector<GraphicsModAction*> m_projection_actions;
  // Whether the uploaded projection is one that actions have changed.
  bool m_projection_is_modded = false;
  // That of the viewport last applied: the pixel pipeline's registers move it without a write to
  // the viewport.
  DepthRangeStage m_depth_range_stage = DepthRangeStage::Viewport;
};
