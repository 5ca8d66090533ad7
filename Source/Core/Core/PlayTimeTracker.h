// Adds the time for which a title runs, pauses excepted, to its total in the user's PlayTime.ini.

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Common/HookableEvent.h"

namespace Core
{
// The file is brought up to date now and then, so that a crash loses little, and at the end.
class PlayTimeTracker
{
public:
  explicit PlayTimeTracker(std::string game_id);
  ~PlayTimeTracker();

private:
  using Clock = std::chrono::steady_clock;

  void Count(bool running_from_now_on);
  void Work();
  void AddToFile(std::chrono::milliseconds time) const;

  const std::string m_game_id;

  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_ending = false;
  std::optional<Clock::time_point> m_running_since;
  Clock::duration m_unsaved{};

  Common::EventHook m_state_hook;
  std::thread m_thread;
};
}  // namespace Core
