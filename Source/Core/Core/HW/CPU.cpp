/*
 * Drives the CPU thread through one action at a time: it runs guest code, a single step, queued
 * jobs, a halt or the debugger, or else sleeps. Other threads only change flags under m_mutex and
 * call UpdateStateWord or notify, which makes a running core return and wakes the loop to choose
 * again. The work itself runs with the mutex released and m_busy set, so that others can change
 * the flags meanwhile or wait for the work to end.
 */
#include "Core/HW/CPU.h"

#include <chrono>
#include <utility>

#include "AudioCommon/AudioCommon.h"
#include "Common/Host/Mxcsr.h"
#include "Common/Threading/Event.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/Debugger/GDB/GDBStub.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"

namespace CPU
{
CPUManager::CPUManager(Core::System& system) : m_system(system) {}

void CPUManager::Init(PowerPC::CPUCore core)
{
  m_system.GetPowerPC().Init(core);

  std::lock_guard lock(m_mutex);
  m_powered = true;
  m_paused = true;
  m_announce_pause = false;
  UpdateStateWord();
}

void CPUManager::Shutdown()
{
  PowerDown();
  {
    // The core must not be torn down while Run may still use it. Calling this from inside Run
    // would wait forever.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_in_run_loop; });
    m_jobs.clear();
  }
  m_system.GetPowerPC().GetBreakPoints().ClearTemporary();
  m_system.GetPowerPC().Shutdown();
}

void CPUManager::Run()
{
  std::unique_lock lock(m_mutex);
  m_in_run_loop = true;
  // A lock or queued jobs keep the loop alive even after power-down, so a lock holder is not
  // overtaken and accepted jobs still run.
  while (m_powered || m_locked || !m_jobs.empty())
  {
    // The order is the priority. A lock comes before everything, jobs run even while paused, and a
    // pause is completed by Halt before any step is taken.
    if (m_locked)
      m_changed.wait(lock);
    else if (!m_jobs.empty())
      RunJobs(lock);
    else if (!m_paused)
      RunCore(lock);
    else if (m_adjacent_systems_running || m_announce_pause)
      Halt(lock);
    else if (m_step_requested)
      RunStep(lock);
    else if (GDBStub::HasControl())
      ServeDebugger(lock);
    else
      m_changed.wait(lock);
  }

  // Releases a thread still waiting for a step that was never taken.
  if (m_step_done)
    std::exchange(m_step_done, nullptr)->Set();
  m_step_requested = false;
  RunUnlocked(lock, [this] { SetAdjacentSystemsRunning(false); });
  m_in_run_loop = false;
  m_changed.notify_all();
}

template <typename Work>
void CPUManager::RunUnlocked(std::unique_lock<std::mutex>& lock, Work work)
{
  // Set before the mutex is released, so that Lock and SetStepping cannot mistake the CPU for
  // halted. The mutex has to be free because the work may itself call methods that take it, such
  // as Break.
  m_busy = true;
  lock.unlock();
  RunCpuThreadConfigListeners();
  work();
  lock.lock();
  m_busy = false;
  m_changed.notify_all();
}

// The host rounds in the guest's way only while guest code runs.
void CPUManager::RunCore(std::unique_lock<std::mutex>& lock)
{
  RunUnlocked(lock, [this] {
    // The flag stays set through short halts for a lock or a job, so the throttle restarts only
    // after a real halt. Only the thread in Run touches it, so it needs no mutex here.
    if (!m_adjacent_systems_running)
      m_system.GetCoreTiming().RestartThrottle();
    SetAdjacentSystemsRunning(true);
    m_system.GetPowerPC().RoundingModeUpdated();
    m_system.GetPowerPC().RunLoop();
    LoadDefaultMxcsr();
  });
}

void CPUManager::RunStep(std::unique_lock<std::mutex>& lock)
{
  m_step_requested = false;
  // Taken while the mutex is held, so a request that arrives during this step keeps its own event.
  Common::Event* const done = std::exchange(m_step_done, nullptr);
  RunUnlocked(lock, [this, done] {
    // The instruction may have to wait for the GPU.
    m_system.GetFifo().SetEmulatorRunning(true);
    m_system.GetPowerPC().RoundingModeUpdated();
    if (GDBStub::HasControl())
      m_system.GetPowerPC().StepInInterpreter();
    else
      m_system.GetPowerPC().SingleStep();
    LoadDefaultMxcsr();
    m_system.GetFifo().SetEmulatorRunning(false);
    if (done)
      done->Set();
  });
}

// In short turns, between which other threads can lock the CPU or power it down.
void CPUManager::ServeDebugger(std::unique_lock<std::mutex>& lock)
{
  RunUnlocked(lock, GDBStub::ServeHaltedCPU);
  if (m_paused && !m_step_requested)
    m_changed.wait_for(lock, std::chrono::milliseconds(1));
}

void CPUManager::RunJobs(std::unique_lock<std::mutex>& lock)
{
  // Jobs queued by these jobs go into the emptied queue and run on a later pass.
  const auto jobs = std::exchange(m_jobs, {});
  UpdateStateWord();
  RunUnlocked(lock, [&jobs] {
    for (const auto& job : jobs)
      job();
  });
}

// The GPU and the sound stop only after the CPU has, which until then may be waiting for them.
void CPUManager::Halt(std::unique_lock<std::mutex>& lock)
{
  const bool announce = std::exchange(m_announce_pause, false);
  RunUnlocked(lock, [this, announce] {
    SetAdjacentSystemsRunning(false);
    m_system.GetPowerPC().GetBreakPoints().ClearTemporary();
    // The listeners are called with the mutex released and the other systems already stopped.
    if (announce)
      Core::CallOnStateChangedCallbacks(Core::State::Paused);
  });
}

void CPUManager::SetAdjacentSystemsRunning(bool running)
{
  m_adjacent_systems_running = running;
  m_system.GetFifo().SetEmulatorRunning(running);
  AudioCommon::SetSoundStreamRunning(m_system, running);
}

void CPUManager::UpdateStateWord()
{
  // The caller holds m_mutex. Power-down outranks all else; a lock or a waiting job reads as
  // Stepping, which brings the core back although m_paused stays false.
  if (!m_powered)
    m_state = State::PowerDown;
  else if (m_paused || m_locked || !m_jobs.empty())
    m_state = State::Stepping;
  else
    m_state = State::Running;
  m_changed.notify_all();
}

void CPUManager::PowerDown()
{
  std::lock_guard lock(m_mutex);
  m_powered = false;
  UpdateStateWord();
}

void CPUManager::SetStepping(bool stepping)
{
  std::unique_lock lock(m_mutex);
  m_paused = stepping;
  m_announce_pause = false;
  UpdateStateWord();
  // Also stops waiting if another thread resumes the CPU. The CPU thread must not wait, since it
  // alone clears m_busy.
  if (stepping && !Core::IsCPUThread())
    m_changed.wait(lock, [this] { return !m_busy || !m_paused; });
}

void CPUManager::Break()
{
  std::lock_guard lock(m_mutex);
  // Only the change from running to paused is announced, so repeated breaks announce nothing more.
  if (!m_paused.exchange(true))
    m_announce_pause = true;
  UpdateStateWord();
}

void CPUManager::Continue()
{
  SetStepping(false);
  Core::CallOnStateChangedCallbacks(Core::State::Running);
}

void CPUManager::StepOpcode(Common::Event* done)
{
  std::lock_guard lock(m_mutex);
  // Nobody is left waiting for a step that will not happen.
  if (Common::Event* const abandoned =
          m_powered && m_paused ? std::exchange(m_step_done, done) : done)
    abandoned->Set();
  // Two requests made before the CPU acts give one step.
  m_step_requested = m_powered && m_paused;
  m_changed.notify_all();
}

void CPUManager::Lock()
{
  std::unique_lock lock(m_mutex);
  // A flag and not a count: the first Unlock releases it.
  m_locked = true;
  UpdateStateWord();
  m_changed.wait(lock, [this] { return !m_busy; });
}

void CPUManager::Unlock()
{
  std::lock_guard lock(m_mutex);
  m_locked = false;
  UpdateStateWord();
}

bool CPUManager::AddCPUThreadJob(std::function<void()> job)
{
  std::lock_guard lock(m_mutex);
  // Checked under the mutex that PowerDown takes, so no job is accepted after power-down.
  if (!m_powered)
    return false;
  m_jobs.push_back(std::move(job));
  UpdateStateWord();
  return true;
}
}  // namespace CPU
