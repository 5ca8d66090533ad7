/*
 * Fills the vertex shaders' uniforms from transform memory, the matrix indices and the settings,
 * and chooses where the guest's depth range is applied. XFStateManager records what has changed;
 * SetConstants takes each record, which also clears it, and copies just those parts before a draw.
 * The projection is built separately, because free look and graphics mods can alter it without any
 * register write. The matrix kept in m_raw_projection also serves TransformToClipSpace on the CPU.
 * SetVertexFormat stands apart and describes the vertex layout for shaders that fetch vertices
 * themselves.
 */
#include "VideoCommon/Constants/VertexShaderManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/FreeLook/FreeLookCamera.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Registers/BPFunctions.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
constexpr float MAX_DEPTH = MAX_EFB_DEPTH;
// The console samples a pixel at 7/12 of its size, the host in the middle.
constexpr float PIXEL_CENTER_CORRECTION = 7.0f / 12.0f - 0.5f;
// Pins the single precision result: 7/12 is rounded before the subtraction, which leaves a little
// less than 1/12.
static_assert(PIXEL_CENTER_CORRECTION == 0.083333313f);
// Keeps the shaders from dividing by zero.
constexpr float LEAST_ATTENUATION = 0.00001f;

// The components of xfmem_pack1.
enum : u32
{
  PACK1_TEXGEN = 0,
  PACK1_POST_TRANSFORM = 1,
  PACK1_COLOR_CONTROL = 2,
  PACK1_ALPHA_CONTROL = 3,
};

// Calls the function for each record of `words_each` words that the range touches.
template <typename Function>
bool ForEachTouched(XFStateManager::WordRange range, u32 words_each, Function function)
{
  // The result tells the caller whether anything was copied, so that it can be or-ed into the
  // dirty flag.
  if (range.IsClean())
    return false;
  // The range is widened to whole records, with its end exclusive. With four words each, a range
  // from 5 to 9 covers records 1 and 2: 5 / 4 rounds down to 1, and 9 / 4 rounds up to 3.
  const u32 end = Common::DivideRoundingUp(u32(range.end), words_each);
  for (u32 index = u32(range.start) / words_each; index < end; ++index)
    function(index);
  return true;
}

float4 ToFloat4(const std::array<float, 3>& v)
{
  // The fourth component only pads the vector to the 16 bytes that std140 gives it.
  return {v[0], v[1], v[2], 0};
}

int4 ToInt4(XFColor color)
{
  return {color.Red(), color.Green(), color.Blue(), color.Alpha()};
}

float4 ReadRowOfThree(u32 address)
{
  return ToFloat4(xfmem.Read<std::array<float, 3>>(address));
}

void CopyPositionMatrix(float4* rows, u32 index)
{
  // A position matrix has three rows of four words, so rows must have room for three vectors.
  for (u32 row = 0; row < 3; ++row)
    rows[row] = xfmem.Read<float4>(XFMemory::PositionMatrixAddress(index) + row * 4);
}

float4 NormalizeDirection(const std::array<float, 3>& direction)
{
  // Double precision keeps the squares in range: 1e30 squared overflows a float but not a double.
  const auto [x, y, z] = std::array<double, 3>{direction[0], direction[1], direction[2]};
  const double inverse_length = 1.0 / std::sqrt(x * x + y * y + z * z);
  const auto scale = [inverse_length](double component) {
    // A direction of zero has an infinite inverse length, and zero times infinity is NaN, which
    // becomes 0. An ordinary direction such as (3, 0, 4) is scaled by 0.2 to (0.6, 0, 0.8).
    const float value = float(component * inverse_length);
    if (std::isnan(value))
      return 0.0f;
    return std::isinf(value) ? std::copysign(1.0f, value) : value;
  };
  return {scale(x), scale(y), scale(z), 0};
}

VertexShaderConstants::Light ConvertLight(const Light& light)
{
  float4 distance = ToFloat4(light.distance_attenuation);
  // The padding component is zero and so never decides this test. One coefficient is enough to
  // keep the sum from being zero for a light whose coefficients all vanish.
  if (std::ranges::all_of(distance, [](float k) { return std::abs(k) < LEAST_ATTENUATION; }))
    distance[0] = LEAST_ATTENUATION;
  return {ToInt4(light.color), ToFloat4(light.angle_attenuation), distance,
          ToFloat4(light.position), NormalizeDirection(light.direction)};
}

// Whether each depth that the pixel shader writes comes from the guest's own plane, slope or
// depth texture rather than from the host's depth of the pixel, which the viewport's range makes.
bool PixelShaderWorksOutEveryDepth()
{
  if (!NeedsPerPixelDepth())
    return false;
  // Without the fast calculation, or with a frozen depth plane, the shader computes the depth
  // itself whatever the texture does.
  if (!g_active_video_config.FastDepthCalc || bpmem.gen_mode.FreezesDepth())
    return true;
  // On the fast path only a texture that replaces the depth makes the host's own value irrelevant.
  return bpmem.z_texture_mode.Op() == ZTexOp::Replace;
}

// Scale and offset of the depth that the vertex shader puts out.
std::array<float, 2> GetShaderDepthMapping(const Viewport& viewport)
{
  // Scale 1 and offset 0 leave the depth alone, for another stage applies the range.
  if (!VertexShaderManager::UseVertexDepthRange())
    return {1, 0};

  const float range = viewport.zRange / MAX_DEPTH;
  const float far_z = viewport.farZ / MAX_DEPTH;
  // The host's viewport can turn the range round, so the scale stays positive and only the offset
  // depends on the direction. A range of -0.5 with far at 0.5 gives scale 0.5 and offset 0.5.
  if (g_backend_info.bSupportsReversedDepthRange)
    return {std::abs(range), viewport.zRange < 0 ? far_z : 1.0f - far_z};
  // Here the negative scale itself turns the depth round: the same range gives scale -0.5 and
  // offset 0.5.
  return {range, 1.0f - far_z};
}

// clang-format off
Matrix4x4 MakePerspective(const std::array<float, 6>& p)
{
  const FieldOfViewMultiplier view = g_freelook_camera.IsEnabled() ?
      g_freelook_camera.GetFieldOfViewMultiplier() : FieldOfViewMultiplier{};
  const float w = g_active_video_config.WidescreenHackWidthScale;
  const float h = g_active_video_config.WidescreenHackHeightScale;
  // Both terms of a row are scaled, so an off-centre projection keeps its proportions. The last
  // row puts the negated view depth into w, by which the host then divides.
  return {{p[0] * w * view.x, 0,                 p[1] * w * view.x, 0,
           0,                 p[2] * h * view.y, p[3] * h * view.y, 0,
           0,                 0,                 p[4],              p[5],
           0,                 0,                 -1,                0}};
}

Matrix4x4 MakeOrthographic(const std::array<float, 6>& p)
{
  // The offsets stand in the last column and w stays 1, so distance does not change the size.
  return {{p[0], 0,    0,    p[1],
           0,    p[2], 0,    p[3],
           0,    0,    p[4], p[5],
           0,    0,    0,    1}};
}
// clang-format on

float Dot(std::span<const float> row, const float4& point)
{
  // Takes the point's fourth component as 1 whatever it holds, so row[3] is added as the
  // translation.
  return row[0] * point[0] + row[1] * point[1] + row[2] * point[2] + row[3];
}
}  // namespace

void VertexShaderManager::Init()
{
  // The identity gives TransformToClipSpace a defined matrix before the first projection is
  // loaded.
  constants = {};
  m_raw_projection = Matrix4x4::Identity();
  dirty = true;
}

void VertexShaderManager::DoState(PointerWrap& p)
{
  p.Do(m_raw_projection.data, g_freelook_camera, constants);
  // The host's buffer still holds the block from before the load.
  if (p.IsReading())
    dirty = true;
}

void VertexShaderManager::SetConstants(
    XFStateManager& xf_state, std::span<const GraphicsModTextureActions* const> texture_mods)
{
  UpdateMissingColor();
  UpdateMatrixMemory(xf_state);
  UpdateLighting(xf_state);
  UpdateDefaultMatrices(xf_state);
  // The depth stage also depends on the depth texture and other state outside the viewport, so it
  // is compared at each draw. A change of it alone has to redo the viewport.
  if (xf_state.TakeViewport() || GetDepthRangeStage() != m_depth_range_stage)
    UpdateViewport();
  if (g_active_video_config.EnableMods)
    SetModdedProjectionMatrix(xf_state, texture_mods);
  else
    SetProjectionMatrix(xf_state);
  if (xf_state.TakeTexMatrixInfo())
    UpdateTexGens();
}

void VertexShaderManager::UpdateMissingColor()
{
  const XFColor color = {g_active_video_config.MissingColorValue};
  // The hex copy serves as the key: the division below is done only when the setting changes.
  if (constants.missing_color_hex == color.hex)
    return;
  constants.missing_color_hex = color.hex;
  std::ranges::transform(ToInt4(color), constants.missing_color_value.begin(),
                         [](s32 component) { return float(component) / 255.0f; });
  dirty = true;
}

void VertexShaderManager::UpdateMatrixMemory(XFStateManager& xf_state)
{
  // The row number indexes the constant array directly, while the address counts in words, four to
  // a row: row 3 starts 12 words into the block.
  dirty |= ForEachTouched(xf_state.TakeTransformMatrices(), 4, [this](u32 row) {
    constants.ctrmtx[row] = xfmem.Read<float4>(XFAddress::POSITION_MATRICES + row * 4);
  });
  // Rows of normal matrices have three words in transform memory but take four in the constants,
  // so they can't be copied as one block.
  dirty |= ForEachTouched(xf_state.TakeNormalMatrices(), 3, [this](u32 row) {
    constants.cnmtx[row] = ReadRowOfThree(XFAddress::NORMAL_MATRICES + row * 3);
  });
  dirty |= ForEachTouched(xf_state.TakePostMatrices(), 4, [this](u32 row) {
    constants.cpostmtx[row] = xfmem.Read<float4>(XFAddress::POST_MATRICES + row * 4);
  });
}

void VertexShaderManager::UpdateLighting(XFStateManager& xf_state)
{
  dirty |= ForEachTouched(xf_state.TakeLights(), sizeof(Light) / sizeof(u32),
                          [this](u32 i) { constants.clights[i] = ConvertLight(xfmem.lights[i]); });

  // Each pass clears the lowest set bit: 0b0110 yields index 1, becomes 0b0100, yields index 2 and
  // ends.
  for (u32 changed = xf_state.TakeMaterials(); changed != 0; changed &= changed - 1)
  {
    const u32 index = std::countr_zero(changed);
    // The material colours follow the ambient ones in transform memory, so one index from 0 to 3
    // reaches both kinds.
    constants.cmtrl[index] = ToInt4({xfmem.Word(XFAddress::AMBIENT_COLORS + index)});
    dirty = true;
  }

  if (!xf_state.TakeLightingConfig())
    return;
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    // Only the first vectors carry channel controls; the other two components of the same vectors
    // belong to UpdateTexGens.
    Update(constants.xfmem_pack1[channel][PACK1_COLOR_CONTROL], xfmem.color_controls[channel].hex);
    Update(constants.xfmem_pack1[channel][PACK1_ALPHA_CONTROL], xfmem.alpha_controls[channel].hex);
  }
  Update(constants.xfmem_numColorChans, xfmem.color_channels.Count());
}

void VertexShaderManager::UpdateDefaultMatrices(XFStateManager& xf_state)
{
  const MatrixIndexA a = g_main_cp_state.matrix_index_a;
  const MatrixIndexB b = g_main_cp_state.matrix_index_b;

  if (xf_state.TakePosNormalMatrix())
  {
    // One index selects both matrices; XFMemory derives the address of the normal matrix from it.
    CopyPositionMatrix(&constants.cpnmtx[0], a.PositionNormal());
    const u32 normal_matrix = XFMemory::NormalMatrixAddress(a.PositionNormal());
    for (u32 row = 0; row < 3; ++row)
      constants.cpnmtx[3 + row] = ReadRowOfThree(normal_matrix + row * 3);
    dirty = true;
  }

  // Each coordinate owns three rows: coordinate 5 fills ctexmtx[15] to ctexmtx[17].
  const auto copy_texture_matrices = [&](u32 first, u32 end) {
    for (u32 i = first; i < end; ++i)
      CopyPositionMatrix(&constants.ctexmtx[i * 3], GetTextureMatrixIndex(a, b, i));
    dirty = true;
  };
  // The matrix indices are split over two registers, so a write to one copies only the coordinates
  // that it covers.
  if (xf_state.TakeTexMatricesA())
    copy_texture_matrices(0, MatrixIndexB::FIRST_COORDINATE);
  if (xf_state.TakeTexMatricesB())
    copy_texture_matrices(MatrixIndexB::FIRST_COORDINATE, NUM_XF_TEXGENS);
}

void VertexShaderManager::UpdateViewport()
{
  const float width = 2.0f * xfmem.viewport.wd;
  const float height = 2.0f * xfmem.viewport.ht;
  const auto correction = [](float size) {
    // With vertex rounding, positions lie on the guest's pixel grid, so the correction is measured
    // in guest pixels. A size of 640 gives 2 / 640 / 12, about 0.00026 in clip units.
    const float pixels = UseVertexRounding() ? size : g_framebuffer_manager->EFBToScaledXf(size);
    return 2.0f / pixels * PIXEL_CENTER_CORRECTION;
  };
  const auto [depth_scale, depth_offset] = GetShaderDepthMapping(xfmem.viewport);
  constants.cpixelcenter = {correction(width), correction(height), depth_scale, depth_offset};
  constants.cviewport = {width, height};
  dirty = true;
  // Remembered for the comparison in SetConstants; without it the viewport would be redone for
  // each draw after a change of stage.
  m_depth_range_stage = GetDepthRangeStage();

  // The host's viewport has to be set together with the constants, since the two share out the
  // depth range between them.
  BPFunctions::SetScissorAndViewport();
  g_video_stats.RecordScissorState();
}

void VertexShaderManager::UpdateTexGens()
{
  constants.xfmem_dualTexInfo = xfmem.dual_tex_transform.Enabled();
  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
  {
    constants.xfmem_pack1[i][PACK1_TEXGEN] = xfmem.texgen_controls[i].hex;
    constants.xfmem_pack1[i][PACK1_POST_TRANSFORM] = xfmem.post_transform_controls[i].hex;
  }
  dirty = true;
}

void VertexShaderManager::SetProjectionMatrix(XFStateManager& xf_state)
{
  // The camera can move while the guest leaves its projection alone, so either change calls for a
  // new matrix.
  if (!xf_state.TakeProjection() && !g_freelook_camera.GetController().IsDirty())
    return;
  // Sixteen floats in a row become four vectors of four; the bit cast compiles only if the sizes
  // agree.
  constants.cproj = std::bit_cast<decltype(constants.cproj)>(LoadProjectionMatrix().data);
  dirty = true;
}

// Actions change the matrix as it is computed afresh, so it is computed for every draw that they
// touch, and once more for the first draw after them.
void VertexShaderManager::SetModdedProjectionMatrix(
    XFStateManager& xf_state, std::span<const GraphicsModTextureActions* const> texture_mods)
{
  const u32 type = u32(xfmem.projection.type);
  const auto gather = [this](const std::vector<GraphicsModAction*>& actions) {
    m_projection_actions.insert(m_projection_actions.end(), actions.begin(), actions.end());
  };
  // The list is a member so that its storage is reused from draw to draw.
  m_projection_actions.clear();
  gather(g_graphics_mod_manager->GetProjectionActions(type));
  for (const GraphicsModTextureActions* texture : texture_mods)
  {
    // The type comes from a guest register and may be out of range, so it is checked before it is
    // used as an index.
    if (type < texture->projections.size() && !texture->projections[type]->empty())
      gather(*texture->projections[type]);
  }

  const bool is_modded = !m_projection_actions.empty();
  const bool was_modded = std::exchange(m_projection_is_modded, is_modded);
  // Taking the projection comes first so that its record is cleared even when the camera is dirty
  // as well.
  const bool changed = xf_state.TakeProjection() || g_freelook_camera.GetController().IsDirty();
  if (!changed && !is_modded && !was_modded)
    return;

  // A local copy: actions change it in place through the pointer, in the order gathered, general
  // ones before those of textures. m_raw_projection stays free of their changes.
  Matrix4x4 projection = LoadProjectionMatrix();
  ProjectionArgs args = {.matrix = projection.data.data()};
  for (GraphicsModAction* action : m_projection_actions)
    action->OnProjection(&args);
  constants.cproj = std::bit_cast<decltype(constants.cproj)>(projection.data);
  dirty = true;
}

Matrix4x4 VertexShaderManager::LoadProjectionMatrix()
{
  // Cleared here because both callers have tested the flag by now, and the matrix below takes the
  // camera's state into account.
  g_freelook_camera.GetController().SetClean();

  const auto& [parameters, type] = xfmem.projection;
  switch (type)
  {
  case ProjectionType::Perspective:
    m_raw_projection = MakePerspective(parameters);
    g_video_stats.perspective_projection = m_raw_projection.data;
    // The camera's view is multiplied into the returned matrix only, so m_raw_projection lacks it.
    // Orthographic drawing is not moved by the camera.
    if (g_freelook_camera.IsEnabled())
      return m_raw_projection * g_freelook_camera.GetView();
    break;

  case ProjectionType::Orthographic:
    m_raw_projection = MakeOrthographic(parameters);
    g_video_stats.orthographic_projection = m_raw_projection.data;
    g_video_stats.raw_projection = parameters;
    break;

  default:
    // With an unknown type the last valid projection remains in use.
    LOG_ERROR(Video, "Unknown projection type: {}", type);
    break;
  }
  return m_raw_projection;
}

// The offsets of attributes that are absent stay as they are, which spares an upload.
void VertexShaderManager::SetVertexFormat(u32 components,
                                          const PortableVertexDeclaration& declaration)
{
  const auto set_offset = [this](u32& member, const AttributeLayout& attribute) {
    // Offsets arrive in bytes and are kept in words, so an attribute has to start at a multiple of
    // four: byte 12 becomes word 3.
    if (attribute.enable)
      Update(member, u32(attribute.offset) / 4);
  };
  const auto set_count_and_offset = [this](u32& member, const AttributeLayout& attribute) {
    // Three components at byte 8 give 3 << 16 | 2, which is 0x30002.
    if (attribute.enable)
      Update(member, u32(attribute.components) << 16 | u32(attribute.offset) / 4);
  };

  Update(constants.components, components);
  Update(constants.vertex_stride, u32(declaration.stride) / 4);
  set_count_and_offset(constants.vertex_offset_rawpos, declaration.position);
  set_offset(constants.vertex_offset_posmtx, declaration.posmtx);
  set_offset(constants.vertex_offset_rawnormal, declaration.normals[0]);
  set_offset(constants.vertex_offset_rawtangent, declaration.normals[1]);
  set_offset(constants.vertex_offset_rawbinormal, declaration.normals[2]);
  set_offset(constants.vertex_offset_rawcolor0, declaration.colors[0]);
  set_offset(constants.vertex_offset_rawcolor1, declaration.colors[1]);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    set_count_and_offset(constants.vertex_offset_rawtex[i], declaration.texcoords[i]);
}

// Repeats on the CPU what the shader does to a position: model view first, then projection. It
// uses the matrix from the last load, so SetConstants must have run for the current projection;
// the free look view and the changes by mods are not included.
float4 VertexShaderManager::TransformToClipSpace(const float4& position, u32 matrix_index) const
{
  const auto row = [](std::span<const float> matrix, u32 i) { return matrix.subspan(i * 4, 4); };

  const XFMemory::Matrix3x4 model_view = xfmem.PositionMatrix(matrix_index);
  // The fourth component stays zero, which does no harm because Dot counts it as 1.
  float4 view{};
  for (u32 i = 0; i < 3; ++i)
    view[i] = Dot(row(model_view, i), position);

  float4 clip;
  for (u32 i = 0; i < 4; ++i)
    clip[i] = Dot(row(m_raw_projection.data, i), view);
  return clip;
}

bool VertexShaderManager::UseVertexDepthRange()
{
  // Without clamping, the host would clip what the shader has moved out of its depth range.
  if (g_backend_info.bSupportsUnrestrictedDepthRange || !g_backend_info.bSupportsDepthClamp)
    return false;

  // The host would clamp the depth that a pixel shader writes to the viewport's range.
  if (bpmem.z_texture_mode.Op() != ZTexOp::Disabled && !bpmem.pe_control.TestsDepthEarly())
    return true;

  const Viewport& viewport = xfmem.viewport;
  if (!g_backend_info.bSupportsReversedDepthRange &&
      (viewport.zRange < 0 || viewport.zRange > viewport.farZ))
  {
    // The near plane is farZ - zRange. A negative zRange puts it behind the far plane, and a
    // zRange above farZ puts it below zero.
    return true;
  }
  // Depths beyond the largest value of the depth buffer don't fit a host viewport that is limited
  // to 0 to 1.
  return std::abs(viewport.zRange) > MAX_DEPTH || std::abs(viewport.farZ) > MAX_DEPTH;
}

VertexShaderManager::DepthRangeStage VertexShaderManager::GetDepthRangeStage()
{
  // Asked first because the vertex shader, when it applies the range, does so for the pixel
  // shader's depths as well.
  if (UseVertexDepthRange())
    return DepthRangeStage::VertexShader;
  // Without depth clamping the host clips at the guest's near and far planes, and the viewport
  // keeps the guest's depth range; but Direct3D clamps the depths that pixel shaders write to that
  // range all the same.
  if (!g_backend_info.bSupportsDepthClamp && PixelShaderWorksOutEveryDepth())
    return DepthRangeStage::PixelShader;
  return DepthRangeStage::Viewport;
}

bool VertexShaderManager::UseVertexRounding()
{
  // At an internal resolution of 1 the host's pixel grid is the guest's already, so rounding would
  // gain nothing.
  return g_active_video_config.VertexRounding && g_active_video_config.InternalResolution != 1;
}
