/*
 * Brings up the video back end, the hardware, the booted title and, for a FIFO log, the player's
 * CPU core, in that order, and stops at the first step that fails. Start undoes nothing itself:
 * the destructor does, guided by m_video_started, m_hardware_started, the joinable thread and the
 * core pointer, so it also suits a start that got only part of the way. In dual core mode the back
 * end runs on a thread of its own, otherwise on the caller's.
 */
#include "Core/EmulationRun.h"

#include <future>

#include "AudioCommon/AudioCommon.h"
#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Boot/Boot.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/DSPEmulator.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/DSP.h"
#include "Core/HW/HW.h"
#include "Core/MemTools.h"
#include "Core/Movie.h"
#include "Core/PowerPC/CPUCoreBase.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoEvents.h"

namespace Core
{
namespace
{
void CountPresentedFrame(PerformanceMetrics& metrics, const PresentInfo& info)
{
  metrics.CountFrame();
  if (info.time_accuracy != PresentInfo::TimeAccuracy::Unknown)
    metrics.SetPresentOffset(info.actual_present_time - info.target_present_time);
}
}  // namespace

EmulationRun::EmulationRun(System& system, BootParameters& boot, const WindowInfo& window)
    : m_system(system), m_boot(boot), m_window(window)
{
  m_system.GetPerformanceMetrics().Reset();
  // The hook captures the system and not the run. As a member it is released after the
  // destructor's body, so frames presented while video stops still count.
  m_present_hook =
      m_system.GetVideoEvents().after_present.Register([&system](const PresentInfo& info) {
        CountPresentedFrame(system.GetPerformanceMetrics(), info);
      });
}

// The video back end goes first: until it has, it may read and write guest memory.
EmulationRun::~EmulationRun()
{
  StopFifoPlayer();
  StopVideo();
  StopHardware();
  OSD::ClearMessages();
}

bool EmulationRun::Start()
{
  if (!StartVideo())
  {
    ALERT_WARNING("Failed to initialize video backend!");
    return false;
  }
  if (!StartHardware() || !CBoot::BootUp(m_system, CPUThreadGuard(m_system), m_boot))
    return false;
  return !std::holds_alternative<BootParameters::FifoLog>(m_boot.parameters) || StartFifoPlayer();
}

const char* EmulationRun::GetThreadName() const
{
  if (m_fifo_player_core)
    return m_system.IsDualCoreMode() ? "FIFO player thread" : "FIFO-GPU thread";
  return m_system.IsDualCoreMode() ? "CPU thread" : "CPU-GPU thread";
}

bool EmulationRun::StartVideo()
{
  GpuThreadRequests::GetInstance().SetImmediateMode(!m_system.IsDualCoreMode());
  g_video_backend->PrepareWindow(m_window);
  if (m_system.IsDualCoreMode())
    return m_video_started = StartVideoThread();

  DeclareAsGPUThread();
  return m_video_started = g_video_backend->Initialize(m_window);
}

// A graphics device belongs to the thread that has created it.
bool EmulationRun::StartVideoThread()
{
  std::promise<bool> promise;
  std::future<bool> initialized = promise.get_future();
  m_video_thread = std::thread([this, promise = std::move(promise)]() mutable {
    SetCurrentThreadName("Video thread");
    DeclareAsGPUThread();
    const bool succeeded = g_video_backend->Initialize(m_window);
    // The caller waits for this value and not for the thread's end, so it can go on while the GPU
    // loop runs. A failure ends the thread but leaves it joinable, for StopVideo to join.
    promise.set_value(succeeded);
    if (!succeeded)
      return;

    m_system.GetFifo().RunGpuLoop();
    LOG_INFO(CONSOLE, "Stop [{} {}]\t{}", "Video Thread", CurrentThreadId(), "Video Loop Ended");
    g_video_backend->Shutdown();
  });
  return initialized.get();
}

void EmulationRun::StopVideo()
{
  if (!m_video_thread.joinable())
  {
    // Without a thread, either video never started or this thread initialized the back end and has
    // to shut it down too.
    if (m_video_started)
      g_video_backend->Shutdown();
    return;
  }

  // The thread shuts the back end down itself once its loop ends. After a failed initialization
  // there is no loop to stop, but the thread must still be joined, because destroying a joinable
  // std::thread terminates the program.
  if (m_video_started)
  {
    LOG_INFO(CONSOLE, "Wait for Video Loop to exit ...");
    m_system.GetFifo().StopGpuLoop();
  }
  m_video_thread.join();
  LOG_INFO(CONSOLE, "GPU thread stopped.");
}

bool EmulationRun::StartHardware()
{
  MemTools::InstallExceptionHandler();
  m_system.GetMovie().Init();
  AudioCommon::InitSoundStream(m_system);
  HW::Init(m_system, m_boot.session.sram.get());
  // Set before the DSP is initialized, so that a failure there still leads to the full shutdown.
  m_hardware_started = true;

  m_system.GetFifo().RegisterSyncGPUCallback();
  UpdateWantDeterminism(m_system, true);

  DSPEmulator& dsp = *m_system.GetDSP().GetDSPEmulator();
  if (!dsp.Initialize(m_system.IsWii(), Config::DSP::DSPThread.Get()))
  {
    ALERT_WARNING("Failed to initialize DSP emulation!");
    return false;
  }
  AudioCommon::PostInitSoundStream(m_system);
  return true;
}

void EmulationRun::StopHardware()
{
  if (!m_hardware_started)
  {
    // A back end that failed may have registered its events all the same.
    m_system.GetCoreTiming().Shutdown();
    return;
  }

  m_system.GetMovie().Shutdown();
  m_system.GetPowerPC().GetDebugInterface().Clear(Core::CPUThreadGuard(m_system));
  HW::Shutdown(m_system);
  HLE::ClearHooks();
  LOG_INFO(CONSOLE, "HW shutdown");
  PatchEngine::Shutdown();
  AudioCommon::ShutdownSoundStream(m_system);
  // Installed first and removed last, so the handler is in place for as long as the hardware is.
  MemTools::UninstallExceptionHandler();
}

// The player sends the log's first commands at once, and waits for the GPU to take them.
bool EmulationRun::StartFifoPlayer()
{
  m_fifo_player_core = m_system.GetFifoPlayer().CreateCPUCore();
  if (!m_fifo_player_core)
  {
    ALERT_WARNING("FIFO file is invalid, cannot playback.");
    return false;
  }
  m_system.GetFifo().SetEmulatorRunning(true);
  m_system.GetPowerPC().InjectExternalCPUCore(m_fifo_player_core.get());
  return true;
}

void EmulationRun::StopFifoPlayer()
{
  // PowerPC is given a raw pointer, so it has to let go of the core while m_fifo_player_core still
  // owns it.
  if (m_fifo_player_core)
    m_system.GetPowerPC().InjectExternalCPUCore(nullptr);
  // The test is on the boot and not on the core, so the log is closed even if the start failed
  // before a core was made. It reads m_boot, which must therefore outlive the run.
  if (std::holds_alternative<BootParameters::FifoLog>(m_boot.parameters))
    m_system.GetFifoPlayer().Close();
}
}  // namespace Core
