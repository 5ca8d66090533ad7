/*
 * Turns writes to the transform unit's memory and to the matrix index words into dirty ranges and
 * flags, which the header's Take methods hand out and clear. A write is clipped to each of four
 * regions and merged into a single range per region. If it touches a matrix that the index words
 * currently select, a separate flag is raised too.
 */
#include "VideoCommon/Constants/XFStateManager.h"

#include <algorithm>

#include "Common/PointerWrap.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
using WordRange = XFStateManager::WordRange;

struct Region
{
  // Both ends are exclusive, so a write that stops exactly at this region's start does not overlap
  // it.
  constexpr bool Overlaps(u32 other_start, u32 other_end) const
  {
    return other_start < end && other_end > start;
  }
  constexpr s32 Size() const { return s32(end - start); }

  u32 start;
  u32 end;
};

constexpr Region TRANSFORM_MATRICES = {XFAddress::POSITION_MATRICES,
                                       XFAddress::POSITION_MATRICES_END};
constexpr Region NORMAL_MATRICES = {XFAddress::NORMAL_MATRICES, XFAddress::NORMAL_MATRICES_END};
constexpr Region POST_MATRICES = {XFAddress::POST_MATRICES, XFAddress::POST_MATRICES_END};
constexpr Region LIGHTS = {XFAddress::LIGHTS, XFAddress::LIGHTS_END};

constexpr u32 ALL_MATERIALS = 0xF;

constexpr Region PositionMatrix(u32 index)
{
  const u32 address = XFMemory::PositionMatrixAddress(index);
  return {address, address + u32{std::tuple_size_v<XFMemory::Matrix3x4>}};
}

constexpr Region NormalMatrix(u32 index)
{
  const u32 address = XFMemory::NormalMatrixAddress(index);
  return {address, address + u32{std::tuple_size_v<XFMemory::Matrix3x3>}};
}

// A region keeps one range, not a list: words 4 to 8 widened by words 20 to 24 become 4 to 24. The
// untouched words between are converted again, but no change is lost.
void Widen(WordRange& range, Region region, u32 start, u32 end)
{
  if (!region.Overlaps(start, end))
    return;
  const WordRange added = {s32(std::max(start, region.start) - region.start),
                           s32(std::min(end, region.end) - region.start)};
  // A clean range is replaced, since its start of -1 would win the minimum.
  if (range.IsClean())
    range = added;
  else
    range = {std::min(range.start, added.start), std::max(range.end, added.end)};
}

// Anything read other than {-1, -1} or an ordered range within the region becomes the whole
// region, so that later users never index outside it.
void DoRange(PointerWrap& p, WordRange& range, Region region)
{
  p.Do(range.start, range.end);
  const bool clean = range.start == -1 && range.end == -1;
  const bool inside = range.start >= 0 && range.start <= range.end && range.end <= region.Size();
  if (!clean && !inside)
    range = {0, region.Size()};
}
}  // namespace

void XFStateManager::Init()
{
  *this = {};
  xfmem = {};
}

void XFStateManager::DoState(PointerWrap& p)
{
  DoRange(p, m_transform_matrices, TRANSFORM_MATRICES);
  DoRange(p, m_normal_matrices, NORMAL_MATRICES);
  DoRange(p, m_post_matrices, POST_MATRICES);
  DoRange(p, m_lights, LIGHTS);
  p.Do(m_changed_materials);
  m_changed_materials &= ALL_MATERIALS;

  p.Do(m_tex_matrices_a_changed, m_tex_matrices_b_changed, m_pos_normal_matrix_changed);
  p.Do(m_projection_changed, m_viewport_changed, m_tex_matrix_info_changed);
  p.Do(m_lighting_config_changed);

  // A loaded state gets its projection rebuilt even if the saved flag was clear.
  if (p.IsReading())
    SetProjectionChanged();
}

void XFStateManager::InvalidateXFRange(u32 start, u32 end)
{
  InvalidateDefaultMatrices(start, end);
  Widen(m_transform_matrices, TRANSFORM_MATRICES, start, end);
  Widen(m_normal_matrices, NORMAL_MATRICES, start, end);
  Widen(m_post_matrices, POST_MATRICES, start, end);
  Widen(m_lights, LIGHTS, start, end);
}

void XFStateManager::InvalidateDefaultMatrices(u32 start, u32 end)
{
  const MatrixIndexA a = g_main_cp_state.matrix_index_a;
  const MatrixIndexB b = g_main_cp_state.matrix_index_b;

  m_pos_normal_matrix_changed |= PositionMatrix(a.PositionNormal()).Overlaps(start, end) ||
                                 NormalMatrix(a.PositionNormal()).Overlaps(start, end);
  for (u32 i = 0; i < MatrixIndexB::FIRST_COORDINATE; ++i)
  {
    m_tex_matrices_a_changed |= PositionMatrix(a.Texture(i)).Overlaps(start, end);
    m_tex_matrices_b_changed |=
        PositionMatrix(b.Texture(MatrixIndexB::FIRST_COORDINATE + i)).Overlaps(start, end);
  }
}

void XFStateManager::SetTexMatrixChangedA(u32 value)
{
  MatrixIndexA& current = g_main_cp_state.matrix_index_a;
  if (current.hex == value)
    return;

  // Pending vertices belong to the old indices, so they are drawn before the new word is stored.
  // The flags are raised afterwards, which leaves them set for the next draw.
  g_vertex_manager->Flush();
  // The word also holds texture indices, so this flag depends on its own field alone.
  m_pos_normal_matrix_changed |= MatrixIndexA{value}.PositionNormal() != current.PositionNormal();
  m_tex_matrices_a_changed = true;
  current.hex = value;
}

void XFStateManager::SetTexMatrixChangedB(u32 value)
{
  MatrixIndexB& current = g_main_cp_state.matrix_index_b;
  if (current.hex == value)
    return;

  g_vertex_manager->Flush();
  m_tex_matrices_b_changed = true;
  current.hex = value;
}
