/*
 * Derives the uniforms for widened lines and points and for stereo from the guest's registers and
 * the settings. Widths and texture offsets are computed at once by their setters, while changes of
 * projection and viewport only raise flags that SetConstants resolves before a draw. Both ways end
 * in the dirty flag, which asks for an upload.
 */
#include "VideoCommon/Constants/GeometryShaderManager.h"

#include <array>
#include <utility>

#include "Common/PointerWrap.h"
#include "VideoCommon/Gfx/PrimitiveType.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// Across a line or a point, a texture coordinate grows by one over this; 0 stands for no offset.
constexpr std::array<s32, 8> TEX_OFFSET_DIVISORS = {0, 16, 8, 4, 2, 1, 1, 1};

VSExpand GetExpansion(PrimitiveType primitive)
{
  if (primitive == PrimitiveType::Points)
    return VSExpand::Point;
  return primitive == PrimitiveType::Lines ? VSExpand::Line : VSExpand::None;
}

void SetFlag(s32& flags, u32 index, bool value)
{
  // Clears the bit first so that false takes effect too: flags 0b101 with index 2 and false become
  // 0b001.
  flags = (flags & ~(1 << index)) | s32{value} << index;
}
}  // namespace

void GeometryShaderManager::Init()
{
  constants = {};
  dirty = true;
  m_projection_changed = true;
  m_viewport_changed = true;
}

void GeometryShaderManager::DoState(PointerWrap& p)
{
  p.Do(m_projection_changed, m_viewport_changed, constants);
  if (!p.IsReading())
    return;
  // The stereo settings may differ from those at the time of saving. The second call reads bpmem,
  // which must be loaded by then, and also marks the loaded constants for upload.
  SetProjectionChanged();
  SetLinePtWidthChanged();
}

void GeometryShaderManager::SetConstants(PrimitiveType primitive)
{
  // The order of the operands matters: with stereo off the flag is left raised, so the offsets are
  // computed when stereo is switched on.
  if (g_active_video_config.IsStereo() && std::exchange(m_projection_changed, false))
    UpdateStereo();

  if (g_active_video_config.UsesVSForLinePointExpansion())
    Update(constants.vs_expand, GetExpansion(primitive));

  if (std::exchange(m_viewport_changed, false))
  {
    // The registers hold half sizes, and the height's sign is turned: wd of 320 and ht of -240
    // give 640 and 480.
    constants.clinept[0] = 2.0f * xfmem.viewport.wd;
    constants.clinept[1] = -2.0f * xfmem.viewport.ht;
    dirty = true;
  }
}

// What is drawn without perspective stays in the plane of the screen.
void GeometryShaderManager::UpdateStereo()
{
  const VideoConfig& config = g_active_video_config;
  const bool flat = xfmem.projection.type != ProjectionType::Perspective;
  const float offset = config.StereoSwapEyes ? config.StereoDepthFactor : -config.StereoDepthFactor;
  // The eyes shift by the same amount in opposite directions.
  constants.cstereo[0] = flat ? 0.0f : offset;
  constants.cstereo[1] = flat ? 0.0f : -offset;
  constants.cstereo[2] = config.StereoConvergenceFactor;
  dirty = true;
}

void GeometryShaderManager::SetLinePtWidthChanged()
{
  const LinePointSize size = bpmem.line_point_size;
  constants.clinept[2] = float(size.LineWidth()) / LinePointSize::UNITS_PER_PIXEL;
  constants.clinept[3] = float(size.PointSize()) / LinePointSize::UNITS_PER_PIXEL;
  constants.ctexoffset[2] = TEX_OFFSET_DIVISORS[size.LineTexOffset()];
  constants.ctexoffset[3] = TEX_OFFSET_DIVISORS[size.PointTexOffset()];
  dirty = true;
}

void GeometryShaderManager::SetTexCoordChanged(u32 coordinate)
{
  const TexCoordScale scale = bpmem.texcoord_scales[coordinate].s;
  // Replaces this coordinate's bit alone; coordinate 3 has the mask 8 in both words.
  SetFlag(constants.ctexoffset[0], coordinate, scale.OffsetsLines());
  SetFlag(constants.ctexoffset[1], coordinate, scale.OffsetsPoints());
  dirty = true;
}
