// Decides when to submit the host's command buffer in the middle of a frame. If the CPU read the
// embedded framebuffer after some draw of the last frame it probably will again, and it waits less
// if the host's GPU has been given the earlier draws by then.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"

class SubmitScheduler
{
public:
  bool IsFirstDrawOfFrame() const { return m_draw_counter == 0; }

  // These two say whether to submit now.
  [[nodiscard]] bool OnDraw();
  [[nodiscard]] bool OnDeferredEFBCopy();

  void OnCPUEFBAccess();
  // Plans the next frame, with at most `interval` draws between submissions ahead of an access.
  void OnEndFrame(int interval);

private:
  u32 m_draw_counter = 0;
  u32 m_last_efb_copy_draw_counter = 0;
  bool m_unflushed_efb_copy = false;
  // Draw counters, ascending.
  std::vector<u32> m_cpu_accesses_this_frame;
  std::vector<u32> m_scheduled_command_buffer_kicks;
};
