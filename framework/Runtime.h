// One run of the game: the settings, the module and the window around the emulated console. There
// is one a process, and it lives on the main thread.

#pragma once

#include <chrono>
#include <mutex>

#include "Core/Boot/BootParameters.h"
#include "Core/PowerPC/StaticRecomp/ModHooks.h"
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"
#include "Core/StopSequence.h"
#include "framework/EmulatorSettings.h"
#include "framework/Platform/Platform.h"

namespace Core
{
class System;
}

namespace lumenforge
{
class Runtime
{
public:
  explicit Runtime(RunRequest request);
  ~Runtime();

  // Whatever can be refused without booting is refused here.
  Outcome Initialize();
  // What a netplay game adds to the boot: the host's settings and SRAM.
  void SetBootSession(BootSessionData session);

  // Returns when the machine has been shut down and its saves are on the disk.
  Outcome Run();

  // From any thread.
  void RequestStop();

private:
  using Clock = std::chrono::steady_clock;

  Outcome PrepareModule();
  Outcome Boot();
  Outcome MainLoop();
  void HandleEvents();
  void SaveState();
  void UpdateTitle();
  void StartShutdownWatchdog();

  const RunRequest m_request;
  EmulatorSettings m_settings;
  Core::System& m_system;
  std::optional<RecompiledModule> m_module;
  ModHooks m_mod_hooks;
  std::unique_ptr<Platform> m_platform;
  BootSessionData m_boot_session{.start_paused = true};

  bool m_resize_pending = false;
  Clock::time_point m_next_title_update;
  std::once_flag m_watchdog_started;
  Core::StopSequence m_stop_sequence;
};
}  // namespace lumenforge
