/*
 * Hands out the gathered events once per wait, and sets the exit flags before waking the waiting
 * thread.
 */
#include "framework/Platform/Platform.h"

#include <utility>

namespace lumenforge
{
Platform::Events Platform::WaitForEvents(std::chrono::milliseconds timeout)
{
  ProcessEvents(timeout);
  return std::exchange(m_events, {});
}

void Platform::RequestShutdown()
{
  m_shutdown.Set();
  WakeUp();
}

void Platform::OnGuestExit()
{
  m_guest_exited.Set();
  RequestShutdown();
}
}  // namespace lumenforge
