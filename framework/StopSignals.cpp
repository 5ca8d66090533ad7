/*
 * Polls a process-wide flag every 50 ms from a thread of its own, so the callback runs there and
 * not inside the signal handler.
 */
#include "framework/StopSignals.h"

#include <atomic>
#include <csignal>

#include "Common/Threading/Thread.h"

namespace lumenforge
{
namespace
{
constexpr u32 POLL_MS = 50;

std::atomic<bool> s_signalled = false;

void OnSignal(int number)
{
  s_signalled = true;
  // Windows forgets a handler once it has run.
  std::signal(number, OnSignal);
}
}  // namespace

StopSignals::StopSignals(std::function<void()> on_signal)
{
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  m_watcher = std::jthread([on_signal = std::move(on_signal)](std::stop_token stop) {
    SetCurrentThreadName("Stop watcher");
    for (; !stop.stop_requested(); SleepMilliseconds(POLL_MS))
    {
      // Reading and clearing in one step makes several signals between two polls count as one
      // call.
      if (s_signalled.exchange(false))
        on_signal();
    }
  });
}
}  // namespace lumenforge
