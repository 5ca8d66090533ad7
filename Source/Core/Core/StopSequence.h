// How a stop that the player asks for reaches the machine. A Wii guest that holds the power-button
// hook is told, as the console's own button would, and has a grace period to shut itself down;
// any other run ends at once.

#pragma once

#include <chrono>
#include <optional>

namespace Core
{
class System;

class StopSequence
{
public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds GRACE_PERIOD{3};

  // Whether the run goes on, asked again and again once the stop has been requested. The first
  // such call presses the power button when the running guest holds the hook; the run then goes
  // on until the guest ends it or the grace period runs out. From the main thread.
  bool Continues(System& system, bool stop_requested, Clock::time_point now);

private:
  bool m_asked = false;
  std::optional<Clock::time_point> m_deadline;
};

// Whether the running guest's kernel holds a request at "/dev/stm/eventhook".
bool GuestHoldsPowerHook(System& system);
}  // namespace Core
