// The run control of the emulated CPU: the loop of the CPU thread, and the ways in which other
// threads pause it, step it and give it work.

#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "Common/CommonTypes.h"

namespace Common
{
class Event;
}
namespace Core
{
class System;
}
namespace PowerPC
{
enum class CPUCore;
}

namespace CPU
{
// A CPU core returns from Run as soon as it sees anything but Running.
enum class State : u32
{
  Running = 0,
  Stepping = 2,
  PowerDown = 3,
};

class CPUManager
{
public:
  explicit CPUManager(Core::System& system);

  // Starts the PowerPC with that core and leaves it stepping.
  void Init(PowerPC::CPUCore core);
  void Shutdown();

  // The CPU thread's loop; returns after PowerDown.
  void Run();
  // Makes Run return, without waiting for it; any thread.
  void PowerDown();

  State GetState() const { return m_state.load(std::memory_order_relaxed); }
  // For generated code, which polls the word as a plain 32-bit value.
  const std::atomic<State>* GetStatePtr() const { return &m_state; }
  bool IsStepping() const { return GetState() == State::Stepping; }
  // Unlike IsStepping, this is not true during the short halts for a lock or a job.
  bool IsPaused() const { return m_paused.load(std::memory_order_relaxed); }

  // Pauses or resumes. Off the CPU thread, pausing waits until the CPU has halted.
  void SetStepping(bool stepping);
  // Pauses without waiting; any thread. The state listeners hear of it once the CPU has halted.
  void Break();
  // Resumes and tells the state listeners.
  void Continue();
  // Has a paused CPU execute one instruction; `done` is set afterwards.
  void StepOpcode(Common::Event* done = nullptr);

  // Halts the CPU thread until Unlock, without changing whether the machine counts as paused.
  // One thread at a time, and not the CPU thread: Core::CPUThreadGuard sees to that.
  void Lock();
  void Unlock();

  // Queues work for the CPU thread, which leaves its core for it. False once powered down; a job
  // that was accepted runs before Run returns.
  bool AddCPUThreadJob(std::function<void()> job);

private:
  void UpdateStateWord();
  void SetAdjacentSystemsRunning(bool running);
  void Halt(std::unique_lock<std::mutex>& lock);
  void RunJobs(std::unique_lock<std::mutex>& lock);
  void RunStep(std::unique_lock<std::mutex>& lock);
  void ServeDebugger(std::unique_lock<std::mutex>& lock);
  void RunCore(std::unique_lock<std::mutex>& lock);
  template <typename Work>
  void RunUnlocked(std::unique_lock<std::mutex>& lock, Work work);

  // What the cores poll. It follows from the fields below, which m_mutex guards.
  std::atomic<State> m_state = State::PowerDown;

  Core::System& m_system;
  std::mutex m_mutex;
  std::condition_variable m_changed;

  bool m_powered = false;
  std::atomic<bool> m_paused = false;
  bool m_locked = false;
  // The CPU thread is executing guest code or a job.
  bool m_busy = false;
  bool m_in_run_loop = false;
  bool m_adjacent_systems_running = false;
  bool m_announce_pause = false;
  bool m_step_requested = false;
  Common::Event* m_step_done = nullptr;
  std::deque<std::function<void()>> m_jobs;
};

static_assert(sizeof(std::atomic<State>) == sizeof(u32));
}  // namespace CPU
