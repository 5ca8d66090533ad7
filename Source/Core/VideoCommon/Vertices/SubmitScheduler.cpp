/*
 * Splits the draws of a frame among several submissions, guided by the frame before. While a frame
 * runs, CPU accesses are noted by the draw counter; at its end they are turned into draw numbers
 * for the next frame, which OnDraw then looks up. Deferred copies are a second cause: one that was
 * not submitted at once is picked up by a later draw.
 */
#include "VideoCommon/Vertices/SubmitScheduler.h"

#include <algorithm>

namespace
{
// A command buffer with fewer draws is not worth its submission.
constexpr u32 FEWEST_DRAWS = 10;
}  // namespace

bool SubmitScheduler::OnDraw()
{
  ++m_draw_counter;
  const bool copy_has_waited =
      m_unflushed_efb_copy && m_draw_counter - m_last_efb_copy_draw_counter > FEWEST_DRAWS;
  if (!copy_has_waited &&
      !std::ranges::binary_search(m_scheduled_command_buffer_kicks, m_draw_counter))
  {
    return false;
  }

  m_unflushed_efb_copy = false;
  m_last_efb_copy_draw_counter = m_draw_counter;
  return true;
}

// Copies come in runs, so one that follows another closely waits for those that may follow it.
bool SubmitScheduler::OnDeferredEFBCopy()
{
  m_unflushed_efb_copy = m_draw_counter - m_last_efb_copy_draw_counter < FEWEST_DRAWS;
  m_last_efb_copy_draw_counter = m_draw_counter;
  return !m_unflushed_efb_copy;
}

void SubmitScheduler::OnCPUEFBAccess()
{
  if (m_cpu_accesses_this_frame.empty() || m_cpu_accesses_this_frame.back() != m_draw_counter)
    m_cpu_accesses_this_frame.push_back(m_draw_counter);
}

void SubmitScheduler::OnEndFrame(int interval)
{
  m_draw_counter = 0;
  m_scheduled_command_buffer_kicks.clear();

  u32 previous = 0;
  for (const u32 access : m_cpu_accesses_this_frame)
  {
    const u32 draws = access - previous;
    // A skipped access leaves `previous` alone, so close accesses add up: of accesses at draws 6
    // and 12 the first is skipped, and the second counts 12 draws. An interval of 0 must not get
    // past here, or the loop below would never end.
    if (interval <= 0 || draws < FEWEST_DRAWS)
      continue;

    // With an interval of 20, an access 16 draws on gets one submission, at draw 8, and one 50
    // draws on gets two, at 20 and 40. They all lie between `previous` and the access, which keeps
    // the list sorted for the binary search in OnDraw.
    if (draws <= u32(interval))
      m_scheduled_command_buffer_kicks.push_back(previous + draws / 2);
    for (u32 offset = interval; offset < draws; offset += interval)
      m_scheduled_command_buffer_kicks.push_back(previous + offset);
    previous = access;
  }
  m_cpu_accesses_this_frame.clear();
}
