/*
 * Keeps a CPU copy of the bounding box and exchanges values with the GPU only when needed. Set
 * marks a changed value dirty, Flush writes the dirty ones and drops the copy, and the next Get
 * reads it back. While the feature is not in effect, Get and Set use a separate array and Flush
 * does nothing.
 */
#include "VideoCommon/Gfx/BoundingBox.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/PointerWrap.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/VideoConfig.h"

std::unique_ptr<BoundingBox> g_bounding_box;

namespace
{
bool IsInEffect()
{
  return g_active_video_config.BBoxEnable && g_backend_info.bSupportsBBox;
}
}  // namespace

void BoundingBox::Enable(PixelShaderManager& pixel_shader_manager)
{
  m_is_active = true;
  pixel_shader_manager.SetBoundingBoxActive(true);
}

void BoundingBox::Disable(PixelShaderManager& pixel_shader_manager)
{
  m_is_active = false;
  pixel_shader_manager.SetBoundingBoxActive(false);
}

u16 BoundingBox::Get(u32 index)
{
  ASSERT(index < NUM_BBOX_VALUES);
  if (index >= NUM_BBOX_VALUES)
    return 0;
  if (!IsInEffect())
    return m_bounding_box_fallback[index];

  if (!m_is_valid)
    Readback();
  return u16(m_values[index]);
}

void BoundingBox::Set(u32 index, u16 value)
{
  ASSERT(index < NUM_BBOX_VALUES);
  if (index >= NUM_BBOX_VALUES)
    return;

  if (!IsInEffect())
  {
    m_bounding_box_fallback[index] = value;
  }
  else if (!m_is_valid || m_values[index] != value)
  {
    // Without a valid copy there is nothing to compare with, so the value counts as changed.
    // m_is_valid stays as it is, since the other values may still be unknown.
    m_values[index] = value;
    m_dirty[index] = true;
  }
}

void BoundingBox::Flush()
{
  if (!IsInEffect())
    return;

  m_is_valid = false;
  for (u32 first = 0; first < NUM_BBOX_VALUES; ++first)
  {
    // Neighbouring dirty values go out in one call. With 0, 1 and 3 dirty, this writes two values
    // from 0, then one from 3.
    u32 end = first;
    while (end < NUM_BBOX_VALUES && m_dirty[end])
      m_dirty[end++] = false;
    if (end != first)
      Write(first, std::span(m_values).subspan(first, end - first));
  }
}

void BoundingBox::Readback()
{
  const std::vector<s32> values = Read(0, NUM_BBOX_VALUES);
  for (u32 i = 0; i < NUM_BBOX_VALUES; ++i)
  {
    // A dirty value is newer than the GPU's and has yet to be flushed.
    if (!m_dirty[i])
      m_values[i] = values[i];
  }
  m_is_valid = true;
}

void BoundingBox::DoState(PointerWrap& p)
{
  p.Do(m_bounding_box_fallback, m_is_active, m_values, m_dirty, m_is_valid);
  DoGPUState(p);
}

// Goes around the cache, so that saving a state changes nothing.
void BoundingBox::DoGPUState(PointerWrap& p)
{
  // These stay zero without host support, so that the state has the same layout either way.
  std::array<s32, NUM_BBOX_VALUES> values = {};
  if (!p.IsReading() && g_backend_info.bSupportsBBox)
    std::ranges::copy(Read(0, NUM_BBOX_VALUES), values.begin());

  u32 count = NUM_BBOX_VALUES;
  p.DoInRange(count, NUM_BBOX_VALUES, NUM_BBOX_VALUES);
  p.Do(values);

  if (p.IsReading() && g_backend_info.bSupportsBBox)
    Write(0, values);
}
