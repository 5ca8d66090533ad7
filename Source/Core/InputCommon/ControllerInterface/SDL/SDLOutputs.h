// What an SDL device can make the player feel: a gamepad's rumble and a joystick's haptic effects.

#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <SDL3/SDL.h>

#include "InputCommon/ControllerInterface/Device.h"

namespace ciface::SDL
{
// Games set the strength of the rumble by switching the motor on and off, faster than a host
// gamepad takes commands. A thread sends it the average of each short period instead.
class Rumble
{
public:
  explicit Rumble(SDL_Gamepad* gamepad);
  // Stops the motors.
  ~Rumble();

  // From 0 to 1. A side without a state stays as it is.
  void SetMotors(std::optional<double> left, std::optional<double> right);
  void SetTriggers(std::optional<double> left, std::optional<double> right);

private:
  using Clock = std::chrono::steady_clock;
  using Levels = std::array<u16, 2>;

  void RunRumbleThread();
  void AccumulateRumble();
  std::optional<Levels> TakeAverage();

  SDL_Gamepad* const m_gamepad;

  std::mutex m_mutex;
  std::condition_variable m_stop_requested;
  bool m_running = true;
  Levels m_motors{};
  Levels m_triggers{};
  bool m_triggers_changed = false;
  // The motors' levels times the microseconds for which they have held.
  std::array<double, 2> m_sums{};
  std::chrono::microseconds m_summed_time{};
  Clock::time_point m_summed_until = Clock::now();

  std::thread m_thread;
};

// One for each kind of effect that the device has.
std::vector<std::unique_ptr<Core::Device::Output>> MakeHapticOutputs(SDL_Haptic* haptic);
}  // namespace ciface::SDL
