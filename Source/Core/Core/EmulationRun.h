// One run of the machine, from the start of the video back end to the shutdown of the hardware.
// It lives on the emulation thread, and takes down whatever it has brought up.

#pragma once

#include <memory>
#include <thread>

#include "Common/HookableEvent.h"
#include "Common/WindowInfo.h"

class CPUCoreBase;
struct BootParameters;

namespace Core
{
class System;

class EmulationRun
{
public:
  EmulationRun(System& system, BootParameters& boot, const WindowInfo& window);
  ~EmulationRun();
  EmulationRun(const EmulationRun&) = delete;
  EmulationRun& operator=(const EmulationRun&) = delete;

  // Leaves the CPU paused before the first instruction. A failure has been reported to the user.
  bool Start();
  const char* GetThreadName() const;

private:
  bool StartVideo();
  bool StartVideoThread();
  void StopVideo();
  bool StartHardware();
  void StopHardware();
  bool StartFifoPlayer();
  void StopFifoPlayer();

  System& m_system;
  BootParameters& m_boot;
  WindowInfo m_window;

  bool m_video_started = false;
  bool m_hardware_started = false;
  std::thread m_video_thread;
  Common::EventHook m_present_hook;
  std::unique_ptr<CPUCoreBase> m_fifo_player_core;
};
}  // namespace Core
