#include "Core/Core.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/Boot/BootManager.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/DSPEmulator.h"
#include "Core/Debugger/GDB/GDBStub.h"
#include "Core/EmulationRun.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/DSP.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/PlayTimeTracker.h"
#include "Core/State.h"
#include "Core/System.h"
#include "InputCommon/GCAdapter.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoEvents.h"

namespace Core
{
namespace
{
enum class FrameStep
{
  None,
  AwaitingFrame,
  FramePresented,
};

// Never Paused: that is the CPU manager's to know.
std::atomic<State> s_state = State::Uninitialized;
std::thread s_emulation_thread;
std::atomic<bool> s_wants_determinism = false;
std::atomic<FrameStep> s_frame_step = FrameStep::None;

// Held from a change of state until it has been announced, so that listeners hear them in order.
std::recursive_mutex s_announcement_mutex;

// Held by a guard, and by the emulation thread while it builds the machine or takes it down.
std::mutex s_machine_mutex;
// Under that mutex: the machine is built, and its threads may be at work.
bool s_machine_is_live = false;

thread_local bool t_is_cpu_thread = false;
thread_local bool t_is_gpu_thread = false;

// The system's parts hook this while they are built, which may be before main.
Common::HookableEvent<State>& StateChangedEvent()
{
  static Common::HookableEvent<State> event;
  return event;
}

bool ChangeState(State from, State to)
{
  std::lock_guard lock(s_announcement_mutex);
  if (!s_state.compare_exchange_strong(from, to))
    return false;
  CallOnStateChangedCallbacks(GetState(System::GetInstance()));
  return true;
}

void PauseCoprocessors(System& system)
{
  system.GetDSP().GetDSPEmulator()->PauseAndLock();
  system.GetFifo().PauseAndLock();
  Pad::ResetAllRumble();
  GCAdapter::ResetRumble();
}

void ResumeCoprocessors(System& system)
{
  GCAdapter::ResetRumble();
  system.GetFifo().ResumeAfterPause(!system.GetCPU().IsPaused());
  system.GetDSP().GetDSPEmulator()->UnpauseAndUnlock();
}

void NoteFramePresented(const PresentInfo& info)
{
  FrameStep expected = FrameStep::AwaitingFrame;
  if (info.reason != PresentInfo::Reason::VideoInterfaceDuplicate)
    s_frame_step.compare_exchange_strong(expected, FrameStep::FramePresented);
}

void StartDebuggerStub(System& system)
{
  if (const s32 port = Config::General::GDBPort.Get(); port > 0)
    GDBStub::Init(system, port);
  if (GDBStub::IsActive())
    system.GetCPU().SetStepping(true);
}

void StopDebuggerStub()
{
  if (!GDBStub::IsActive())
    return;
  LOG_INFO(GDB_STUB, "Stopping GDB ...");
  GDBStub::Deinit();
  LOG_INFO(GDB_STUB, "GDB stopped.");
}

// Anybody who sees the state Running finds the CPU as the boot has asked for it, and any guard or
// job of theirs waits until the requested save state has been loaded.
bool GoLive(System& system, const BootSessionData& session)
{
  system.GetCPU().SetStepping(session.start_paused || ConfigManager::GetInstance().boot_to_pause);
  if (session.savestate_path)
  {
    PauseCoprocessors(system);
    ::State::LoadAs(system, *session.savestate_path);
    ResumeCoprocessors(system);
  }
  StartDebuggerStub(system);
  return s_machine_is_live = ChangeState(State::Starting, State::Running);
}

void RunMachine(System& system, BootParameters& boot, const WindowInfo& window)
{
  std::unique_lock machine_lock(s_machine_mutex);
  EmulationRun run(system, boot, window);
  const Common::EventHook frame_step_hook =
      system.GetVideoEvents().after_present.Register(NoteFramePresented);

  std::optional<PlayTimeTracker> play_time;
  if (Config::General::EnablePlayTimeTracking.Get())
    play_time.emplace(ConfigManager::GetInstance().GetGameID());

  if (run.Start() && GoLive(system, boot.session))
  {
    SetCurrentThreadName(run.GetThreadName());
    UpdateWindowTitle();
    CorvaneAnalytics::Instance().ReportGameStart();

    machine_lock.unlock();
    system.GetCPU().Run();
    machine_lock.lock();
    s_machine_is_live = false;
  }
  StopDebuggerStub();
  RequestStop(system);
}

void EmuThread(System& system, std::unique_ptr<BootParameters> boot, WindowInfo window)
{
  SetCurrentThreadName("Emulation thread");
  DeclareAsCPUThread();
  s_frame_step = FrameStep::None;

  RunMachine(system, *boot, window);

  if (boot->session.cleanup)
    boot->session.cleanup();
  boot.reset();
  s_wants_determinism = false;
  BootManager::RestoreConfig();
  ChangeState(State::Stopping, State::Uninitialized);
}

void JoinEmulationThread()
{
  if (s_emulation_thread.joinable())
    s_emulation_thread.join();
}
}  // namespace

bool Init(System& system, std::unique_ptr<BootParameters> boot, const WindowInfo& window)
{
  if (!IsUninitialized(system))
    return false;
  JoinEmulationThread();
  HostDispatchJobs(system);

  LOG_INFO(BOOT, "Starting a {} with {}", system.IsWii() ? "Wii" : "GameCube",
           system.IsDualCoreMode() ? "a video thread" : "one thread for CPU and GPU");
  VideoBackendBase::PopulateBackendInfo(window);
  ChangeState(State::Uninitialized, State::Starting);
  s_emulation_thread = std::thread(EmuThread, std::ref(system), std::move(boot), window);
  return true;
}

void RequestStop(System& system)
{
  // A boot that is under way notices the state and never lets the CPU run.
  if (!ChangeState(State::Starting, State::Stopping) &&
      ChangeState(State::Running, State::Stopping))
    system.GetCPU().PowerDown();
}

void Stop(System& system)
{
  RequestStop(system);
  JoinEmulationThread();
  HostDispatchJobs(system);
}

State GetState(System& system)
{
  const State state = s_state;
  return state == State::Running && system.GetCPU().IsPaused() ? State::Paused : state;
}

void SetState(System& system, State state)
{
  const State other = state == State::Paused ? State::Running : State::Paused;
  if ((state != State::Paused && state != State::Running) || GetState(system) != other)
    return;

  // A pause is waited for without the lock, which the CPU thread may need in order to get there.
  std::unique_lock lock(s_announcement_mutex, std::defer_lock);
  if (state == State::Running)
    lock.lock();
  system.GetCPU().SetStepping(state == State::Paused);
  if (state == State::Paused)
  {
    Pad::ResetAllRumble();
    GCAdapter::ResetRumble();
    Wiimote::Pause();
  }
  else
  {
    Wiimote::Resume();
  }
  CallOnStateChangedCallbacks(state);
}

bool IsRunning()
{
  return s_state == State::Running;
}

bool IsUninitialized()
{
  return s_state == State::Uninitialized;
}

bool IsRunning(System&)
{
  return IsRunning();
}

bool IsUninitialized(System&)
{
  return IsUninitialized();
}

bool IsRunningOrStarting(System&)
{
  const State state = s_state;
  return state == State::Running || state == State::Starting;
}

Common::EventHook AddOnStateChangedCallback(std::function<void(State)> callback)
{
  return StateChangedEvent().Register(std::move(callback));
}

void CallOnStateChangedCallbacks(State state)
{
  // A pause that a stop has overtaken is no news.
  std::lock_guard lock(s_announcement_mutex);
  if (s_state != State::Stopping || state == State::Stopping)
    StateChangedEvent().Trigger(state);
}

bool IsCPUThread()
{
  return t_is_cpu_thread;
}

bool IsGPUThread()
{
  return t_is_gpu_thread;
}

void DeclareAsCPUThread()
{
  t_is_cpu_thread = true;
}

void UndeclareAsCPUThread()
{
  t_is_cpu_thread = false;
}

void DeclareAsGPUThread()
{
  t_is_gpu_thread = true;
}

void PauseAndLock(System& system)
{
  s_machine_mutex.lock();
  DeclareAsCPUThread();
  if (!s_machine_is_live)
    return;
  system.GetCPU().Lock();
  PauseCoprocessors(system);
}

void RestoreAndUnlock(System& system)
{
  if (s_machine_is_live)
  {
    ResumeCoprocessors(system);
    system.GetCPU().Unlock();
  }
  UndeclareAsCPUThread();
  s_machine_mutex.unlock();
}

CPUThreadGuard::CPUThreadGuard(System& system) : m_system(system), m_was_cpu_thread(IsCPUThread())
{
  if (!m_was_cpu_thread)
    PauseAndLock(system);
}

CPUThreadGuard::~CPUThreadGuard()
{
  if (!m_was_cpu_thread)
    RestoreAndUnlock(m_system);
}

bool RunOnCPUThread(System& system, std::function<void()> job, bool wait_for_completion)
{
  if (IsCPUThread())
  {
    if (!IsRunningOrStarting(system))
      return false;
    job();
    return true;
  }

  const auto done = std::make_shared<std::promise<void>>();
  const std::future<void> completion = done->get_future();
  const auto paused_job = [&system, job = std::move(job), done] {
    PauseCoprocessors(system);
    job();
    ResumeCoprocessors(system);
    done->set_value();
  };
  if (!IsRunning(system) || !system.GetCPU().AddCPUThreadJob(paused_job))
    return false;
  if (wait_for_completion)
    completion.wait();
  return true;
}

bool RunWhileBuilt(System&, const std::function<void()>& job)
{
  if (IsCPUThread())
  {
    job();
    return true;
  }
  // A guard would pause the machine. Without one, this lock still keeps the emulation thread from
  // taking the machine down.
  std::lock_guard lock(s_machine_mutex);
  if (!s_machine_is_live)
    return false;
  job();
  return true;
}

void DoFrameStep(System& system)
{
  if (GetState(system) != State::Paused)
  {
    SetState(system, State::Paused);
    return;
  }
  s_frame_step = FrameStep::AwaitingFrame;
  SetState(system, State::Running);
}

void FinishFrameStep(System& system)
{
  if (s_frame_step == FrameStep::None)
    return;

  // The frame of this field may still be on its way to the video thread.
  GpuThreadRequests::GetInstance().WaitUntilEmpty();
  FrameStep expected = FrameStep::FramePresented;
  if (s_frame_step.compare_exchange_strong(expected, FrameStep::None))
    system.GetCPU().Break();
}

Common::HookableEvent<>& GetFrameFinishedEvent()
{
  static Common::HookableEvent<> event;
  return event;
}

void NotifyFrameFinished()
{
  if (NetPlay::IsNetPlayRunning())
    NetPlay::SendTimeBase();
  GetFrameFinishedEvent().Trigger();
}

bool WantsDeterminism()
{
  return s_wants_determinism.load(std::memory_order_relaxed);
}

void UpdateWantDeterminism(System& system, bool initial)
{
  const bool wanted = system.GetMovie().IsMovieActive() || NetPlay::IsNetPlayRunning();
  if (!initial && (wanted == WantsDeterminism() || !IsRunning(system)))
    return;

  LOG_INFO(CORE, "Determinism is {}", wanted ? "wanted" : "not wanted");
  s_wants_determinism = wanted;
  if (initial)
  {
    system.GetFifo().UpdateWantDeterminism(wanted);
    return;
  }
  // As a job, so that it happens between two slices with the GPU at rest, whoever asks.
  system.GetCPU().AddCPUThreadJob([&system, wanted] {
    PauseCoprocessors(system);
    system.GetFifo().UpdateWantDeterminism(wanted);
    ResumeCoprocessors(system);
  });
}

bool IsThrottlerTemporarilyDisabled()
{
  return false;
}
}  // namespace Core
