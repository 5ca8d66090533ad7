// The life of an emulation run: its start, its threads, pausing and stopping.

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"

struct BootParameters;
struct WindowInfo;

namespace Core
{
class System;

enum class State
{
  Uninitialized,
  Paused,
  Running,
  Stopping,
  Starting,
};

// Lets the holder touch guest state. On the CPU thread it does nothing; on any other it keeps the
// machine paused, and other threads' guards out, for as long as it lives. Guards may nest.
class CPUThreadGuard
{
public:
  explicit CPUThreadGuard(System& system);
  ~CPUThreadGuard();
  CPUThreadGuard(const CPUThreadGuard&) = delete;
  CPUThreadGuard& operator=(const CPUThreadGuard&) = delete;

  System& GetSystem() const { return m_system; }

private:
  System& m_system;
  const bool m_was_cpu_thread;
};

// Starts the emulation thread and returns at once. The state becomes Running (or Paused) when the
// boot has succeeded, and Uninitialized when it has failed. Programs use BootManager::BootCore.
bool Init(System& system, std::unique_ptr<BootParameters> boot, const WindowInfo& window);
// Ends the run and waits until the machine is shut down. Host thread only.
void Stop(System& system);
// Ends the run without waiting; any thread. The host still has to call Stop.
void RequestStop(System& system);

State GetState(System& system);
// Pauses or resumes a running machine.
void SetState(System& system, State state);
// A paused machine counts as running.
bool IsRunning(System& system);
bool IsRunningOrStarting(System& system);
bool IsUninitialized(System& system);
bool IsRunning();
bool IsUninitialized();

// A callback runs on whichever thread has made the change, and must not wait for the CPU thread.
[[nodiscard]] Common::EventHook AddOnStateChangedCallback(std::function<void(State)> callback);
void CallOnStateChangedCallbacks(State state);

// True on the CPU thread, and on a thread that holds a CPUThreadGuard.
bool IsCPUThread();
// True on the thread that processes GPU commands: in single core, the CPU thread.
bool IsGPUThread();
void DeclareAsCPUThread();
void UndeclareAsCPUThread();
void DeclareAsGPUThread();

// What CPUThreadGuard is made of: stops the CPU, the DSP and the GPU, and lets them go on.
void PauseAndLock(System& system);
void RestoreAndUnlock(System& system);

// Runs `job` on the CPU thread between two slices, with the DSP and the GPU at rest, also while the
// machine is paused. On the CPU thread it is simply called. False when no machine runs.
bool RunOnCPUThread(System& system, std::function<void()> job, bool wait_for_completion);

// Runs `job` on this thread, not on the CPU's, while the machine is kept from being taken down but
// goes on running. For work that only needs the parts that stay put, such as guest RAM's pages.
// False when no machine runs; on the CPU thread, where the machine cannot go away, it simply runs.
bool RunWhileBuilt(System& system, const std::function<void()>& job);

// Queues `job` for the host thread; any thread. Jobs that come up while no machine runs or starts
// are dropped, unless `run_during_stop` is set.
void QueueHostJob(std::function<void(System&)> job, bool run_during_stop = false);
// Runs the queued jobs. The host's main loop calls it, at the latest after Host::WakeUp.
void HostDispatchJobs(System& system);

// Runs a paused machine until it has presented one more frame; pauses a running one.
void DoFrameStep(System& system);
// Called at every field boundary: pauses once a requested frame step is complete.
void FinishFrameStep(System& system);
// Called on the CPU thread when the GPU has raised its finish interrupt.
void NotifyFrameFinished();
Common::HookableEvent<>& GetFrameFinishedEvent();

// True while a movie or a netplay game needs every run to come out the same.
bool WantsDeterminism();
void UpdateWantDeterminism(System& system, bool initial = false);

bool IsThrottlerTemporarilyDisabled();

// Opens or closes the calling thread's controller input gate according to the window's focus.
void UpdateInputGate(bool require_focus, bool require_full_focus = false);
void UpdateWindowTitle();
// Shows an on-screen message, provided that a machine runs or starts and the text is legible.
void DisplayMessage(std::string message, int duration_ms);

// Bring up to date whatever depends on the running title.
void OnTitleBooted(const CPUThreadGuard& guard);
void OnRunningGameChanged(const CPUThreadGuard& guard);
}  // namespace Core
