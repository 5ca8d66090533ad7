// Turns SIGINT and SIGTERM into an ordinary call. A handler may do next to nothing, so it only sets
// a flag, which a thread watches.

#pragma once

#include <functional>
#include <thread>

namespace lumenforge
{
class StopSignals
{
public:
  explicit StopSignals(std::function<void()> on_signal);

private:
  std::jthread m_watcher;
};
}  // namespace lumenforge
