/*
 * Repeats the payload and tracks in one atomic number how many more passes are owed before the
 * loop is idle. A request raises it to the top, and the end of a pass lowers it by one, so both
 * sides work without a lock unless someone has to wait.
 */
#include "VideoCommon/Commands/GpuWorkLoop.h"

#include <immintrin.h>

namespace
{
constexpr std::chrono::milliseconds GIVE_UP_TIME{100};
}

void GpuWorkLoop::Arm()
{
  const std::lock_guard lock(m_prepare_mutex);
  // Run arms again; if that was already done, this return preserves a Stop or a request made in
  // between.
  if (!m_stopped)
    return;
  m_state = LAST_PASS;
  m_shutdown = false;
  m_may_sleep = true;
  m_stopped = false;
}

void GpuWorkLoop::Run(const std::function<void()>& payload, std::chrono::milliseconds timeout)
{
  Arm();
  while (!m_shutdown)
  {
    payload();
    FinishPass(timeout);
  }
  m_state = DONE;
  m_stopped = true;
  m_done.Set();
}

void GpuWorkLoop::FinishPass(std::chrono::milliseconds timeout)
{
  switch (m_state.load())
  {
  case MORE_REQUESTED:
    // The request may have come in the middle of this pass, so it takes another.
    StepDownFrom(MORE_REQUESTED);
    return;

  case LAST_PASS:
    if (!StepDownFrom(LAST_PASS))
      return;
    m_done.Set();
    [[fallthrough]];

  case DONE:
    // The plain load comes first so that polling does not write to the shared flag each time.
    if (!m_may_sleep.load(std::memory_order_relaxed) || !m_may_sleep.exchange(false))
    {
      _mm_pause();
      return;
    }
    if (!StepDownFrom(DONE))
      return;
    [[fallthrough]];

  case SLEEPING:
    m_new_work.WaitFor(timeout);
  }
}

// False if a request has raised the state meanwhile.
bool GpuWorkLoop::StepDownFrom(s32 state)
{
  // If a request raises LAST_PASS (2) to MORE_REQUESTED (3) just before this, the subtraction
  // leaves 2 and returns 3: not a match, and another whole pass follows.
  return m_state.fetch_sub(1) == state;
}

void GpuWorkLoop::RequestPass()
{
  if (m_state != MORE_REQUESTED && m_state.exchange(MORE_REQUESTED) == SLEEPING)
    m_new_work.Set();
}

void GpuWorkLoop::WaitForIdle()
{
  if (IsIdle())
    return;
  const std::lock_guard lock(m_wait_mutex);
  while (!IsIdle())
    m_done.Wait();
  PermitSleep();
}

void GpuWorkLoop::WaitForIdleInSlices(std::chrono::milliseconds slice,
                                      const std::function<void()>& on_timeout)
{
  if (IsIdle())
    return;
  const std::lock_guard lock(m_wait_mutex);
  while (!IsIdle())
  {
    if (!m_done.WaitFor(slice))
      on_timeout();
  }
  PermitSleep();
}

void GpuWorkLoop::Stop(StopMode mode)
{
  if (m_stopped)
    return;
  // Set before the request, so that a loop woken by it finds the flag and leaves.
  m_shutdown = true;
  RequestPass();

  if (mode == StopMode::Blocking)
    WaitForIdle();
  else if (mode == StopMode::BlockAndGiveUp)
    WaitForIdleInSlices(GIVE_UP_TIME, [this] { m_stopped = true; });
}
