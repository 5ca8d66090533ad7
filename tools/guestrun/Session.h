// One guest program on the real machine, unattended: no window, no sound and no speed limit.
// guestrun is a command line around this, and tests and benchmarks use it in process.

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Core/Host.h"
#include "Core/PowerPC/StaticRecomp/ModuleSource.h"

struct BootParameters;

namespace Core
{
class System;
enum class State;
}  // namespace Core

namespace GuestRun
{
struct MachineOptions
{
  // "interpreter", "cached", "jit" or "static"; empty for the configured one.
  std::string core = {};
  // The recompiled module for the static core.
  std::string module = {};
  std::string video = "Null";
  // Each of the form Group.Section.Key=VALUE. They hold for this run only.
  std::vector<std::string> settings = {};
  // Hooks for the static core, and its module if `module` names none.
  StaticRecompModuleSource module_source = {};
};

// Loads the settings of the current user folder, for as long as it lives.
class Environment
{
public:
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
};

// Needs an Environment. There is one machine in a process, and so one session at a time.
class Session final : private Core::Host
{
public:
  using Clock = std::chrono::steady_clock;
  using LineHandler = std::function<void(const std::string&)>;

  enum class Halt
  {
    // The program has printed "exit N", or a FIFO log has played to its end.
    Exited,
    FieldsDone,
    // By anything else, such as a breakpoint.
    Paused,
    TimedOut,
  };

  // The handler gets each line of the UART, on the CPU thread.
  explicit Session(LineHandler on_line);
  ~Session() override;

  // Boots, and leaves the machine paused before the first instruction. Empty, or what went wrong.
  std::string Start(std::unique_ptr<BootParameters> boot, const MachineOptions& options,
                    Clock::time_point deadline);
  // Lets the machine run until something pauses it. It is paused afterwards in any case.
  Halt Run(Clock::time_point deadline);
  // The next run pauses after so many video fields, and saves the last one's picture if asked to.
  void PauseAfterFields(u64 count, std::string png_path = {});

  std::optional<int> GetExitCode() const;
  Core::System& GetSystem() const { return m_system; }

private:
  void WakeUp() override;
  void OnGuestExit() override;

  void OnLine(const std::string& line);
  void OnEndOfField();
  void OnStateChanged(Core::State state);
  void Exit(int code);
  void RequestPicture();
  Halt RunUnderDebugger(Clock::time_point deadline);
  bool WaitForHalt(Clock::time_point deadline);

  Core::System& m_system;
  const LineHandler m_on_line;
  std::vector<Common::EventHook> m_hooks;

  // Set while the machine is paused, and then the CPU thread's.
  u64 m_fields_left = 0;
  bool m_fields_done = false;
  std::string m_png_path;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_halted = false;
  bool m_has_host_jobs = false;
  std::optional<int> m_exit_code;
};
}  // namespace GuestRun
