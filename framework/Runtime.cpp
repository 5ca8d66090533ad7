/*
 * Takes one game from a checked request to its end. Initialize must succeed before Run, and a
 * netplay session has to be set before Run as well. Run boots the machine paused, lets MainLoop
 * turn until a stop, and then takes everything down. Boot and MainLoop share HandleEvents, which
 * waits on the platform and passes on jobs, resizes and save requests. Failures travel back as
 * texts in an Outcome, while a closed window counts as a success.
 */
#include "framework/Runtime.h"

#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/Threading/Thread.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootManager.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/StaticRecomp/BootImage.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"
#include "Core/State.h"
#include "Core/System.h"
#include "UICommon/GameRoot.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoEvents.h"

namespace lumenforge
{
namespace
{
using namespace std::chrono_literals;

// The longest wait for an event. It also bounds how late the title and the stop sequence are
// looked at.
constexpr auto POLL_INTERVAL = 100ms;
constexpr auto TITLE_INTERVAL = 1s;
constexpr auto SHUTDOWN_LIMIT = 8s;

std::string NewSaveStatePath()
{
  // The first name has no number; if it is taken, the next ones end in -2, -3 and so on. This
  // keeps two states with the same time stamp apart.
  const std::string stem = fmt::format("{}{}-{}", File::GetUserPath(UserPathIndex::StateSavesDir),
                                       PINNED_DISC_ID, TimeStampForFileName());
  std::string path = fmt::format("{}{}", stem, SAVE_STATE_EXTENSION);
  for (int number = 2; File::Exists(path); ++number)
    path = fmt::format("{}-{}{}", stem, number, SAVE_STATE_EXTENSION);
  return path;
}

// The save-state code speaks to the player on screen.
std::string LastMessageOnScreen()
{
  const std::vector<std::string> messages = OSD::GetMessageTexts();
  return messages.empty() ? "it was refused" : messages.back();
}
}  // namespace

// The parameter has been moved from after the first initializer, so m_settings reads the member.
// m_request must therefore be declared before m_settings.
Runtime::Runtime(RunRequest request)
    : m_request(std::move(request)), m_settings(m_request.user_directory),
      m_system(Core::System::GetInstance())
{
  // Without a window nobody could answer an alert, and a blocking one would hold up the run.
  if (m_request.headless)
    Common::SetAlertHandler(Common::NonBlockingAlertHandler);
  Statistics::Init();
}

Runtime::~Runtime()
{
  Statistics::Shutdown();
}

Outcome Runtime::Initialize()
{
  // Checked before anything is loaded or opened, so a mistyped path fails early.
  if (!m_request.save_state.empty() && !File::IsFile(m_request.save_state))
    return std::unexpected(fmt::format("the save state {} does not exist", m_request.save_state));
  if (const Outcome module = PrepareModule(); !module)
    return module;
  if (const Outcome applied = m_settings.Apply(m_request); !applied)
    return applied;

  // The window comes after the settings have been applied, because its size and fullscreen state
  // are read from the configuration.
  m_platform = m_request.headless
                   ? CreateHeadlessPlatform()
                   : CreateWindowPlatform({.title = m_request.title,
                                           .width = Config::Display::RenderWindowWidth.Get(),
                                           .height = Config::Display::RenderWindowHeight.Get(),
                                           .fullscreen = Config::Display::Fullscreen.Get()});
  if (!m_platform)
    return std::unexpected("can't open a window; without a display, use --headless");
  return {};
}

void Runtime::SetBootSession(BootSessionData session)
{
  m_boot_session = std::move(session);
  // Overrides what the session says, as Boot relies on a paused start.
  m_boot_session.start_paused = true;
}

Outcome Runtime::PrepareModule()
{
  using Kind = StaticRecompModuleSource::Kind;
  StaticRecompModuleSource source;
  if (const std::optional<std::string>& path = m_request.module)
  {
    auto module = RecompiledModule::Load(*path, PINNED_DISC_ID);
    if (!module)
      return std::unexpected(
          fmt::format("can't use the module {}: {}", *path, module.error().reason));
    // Kept in the member because the source below points at the module's record, which has to stay
    // valid while the core uses it.
    m_module = std::move(*module);

    // The lockstep checker needs the module's second export, which a record does not lead to.
    if (StaticRecompLockstep::IsRequested())
      source = {.kind = Kind::Path, .path = *path};
    else
      source = {.kind = Kind::Record, .path = *path, .record = &m_module->GetRecord()};
  }
  // Runs even without a module, and before the source is moved away.
  m_mod_hooks.AttachTo(source);
  m_system.GetJitInterface().SetStaticRecompModuleSource(std::move(source));

  std::string dol;
  // Read from the game folder even when boot_path names a disc image.
  if (!File::ReadFileToString(GetMainDOLPath(m_request.game_folder), dol))
    return std::unexpected("can't read sys/main.dol");
  SetStaticRecompBootImage({dol.begin(), dol.end()});
  return {};
}

Outcome Runtime::Run()
{
  Core::SetHost(m_platform.get());
  // Cuts the wait in HandleEvents short, so Boot notices the end of the starting phase without
  // sitting out the poll interval.
  const Common::EventHook state_hook =
      Core::AddOnStateChangedCallback([this](Core::State) { m_platform->WakeUp(); });

  const Clock::time_point start = Clock::now();
  std::once_flag first_frame;
  const Common::EventHook present_hook =
      m_system.GetVideoEvents().after_present.Register([&](const auto&) {
        // The event fires for later frames too, but only the first is timed. The captured locals
        // outlive the hook, which is declared after them.
        std::call_once(first_frame, [&] {
          fmt::print("[perf] first frame after {} ms\n", (Clock::now() - start) / 1ms);
        });
      });

  Controllers::Initialize(m_platform->GetWindowInfo());
  Outcome outcome = Boot();
  if (outcome)
    outcome = MainLoop();

  // Started first, since the calls below are the ones that might hang. It has no effect if
  // RequestStop has already started it.
  StartShutdownWatchdog();
  // The core stops while its host and controllers still exist, because its threads may call them
  // until then.
  Core::Stop(m_system);
  Controllers::Shutdown();
  BootManager::RestoreConfig();
  Core::SetHost(nullptr);
  return outcome;
}

// The machine starts paused, so that a state that is refused never shows as a normal boot.
Outcome Runtime::Boot()
{
  auto boot = BootParameters::GenerateFromPath(m_request.boot_path, std::move(m_boot_session));
  if (BootManager::BootCore(m_system, std::move(boot), m_platform->GetWindowInfo()))
  {
    // Events are handled during the start as well, so the window keeps responding and can be
    // closed.
    while (Core::GetState(m_system) == Core::State::Starting && !m_platform->IsShutdownRequested())
      HandleEvents();
  }
  // Asked before IsRunning. Otherwise closing the window early would be reported as a game that
  // could not be started.
  if (m_platform->IsShutdownRequested())
    return {};
  if (!Core::IsRunning(m_system))
    return std::unexpected("the game could not be started");

  if (!m_request.save_state.empty() && !State::LoadAs(m_system, m_request.save_state))
    return std::unexpected(
        fmt::format("can't load {}: {}", m_request.save_state, LastMessageOnScreen()));
  Core::SetState(m_system, Core::State::Running);
  return {};
}

Outcome Runtime::MainLoop()
{
  // A Wii guest that holds the power-button hook is given its grace period to shut itself down.
  while (!m_platform->HasGuestExited() &&
         m_stop_sequence.Continues(m_system, m_platform->IsShutdownRequested(), Clock::now()))
  {
    // A core that is gone after a shutdown request is the expected end; without a request it is an
    // error.
    if (!Core::IsRunning(m_system))
    {
      if (m_platform->IsShutdownRequested())
        break;
      return std::unexpected("the emulation has stopped after an error");
    }
    HandleEvents();
    UpdateTitle();
  }

  const PerformanceMetrics& metrics = m_system.GetPerformanceMetrics();
  fmt::print("[perf] {:.2f} frames and {:.2f} fields a second at the end\n", metrics.GetFPS(),
             metrics.GetVPS());
  return {};
}

void Runtime::HandleEvents()
{
  // Also returns without events after the timeout, so the callers' loops keep turning.
  const Platform::Events events = m_platform->WaitForEvents(POLL_INTERVAL);
  Core::HostDispatchJobs(m_system);

  // A resize during the start is kept until the machine runs. A save request is not kept, as there
  // is nothing to save yet.
  m_resize_pending |= events.resized;
  if (!Core::IsRunning(m_system))
    return;
  if (std::exchange(m_resize_pending, false))
    g_presenter->ResizeSurface();
  if (events.save_state)
    SaveState();
}

void Runtime::SaveState()
{
  // An earlier state has to be on the disk before its name can be seen to be taken.
  State::FlushSaves();
  const std::string path = NewSaveStatePath();
  File::CreateFullPath(path);
  // Announced only once the file is whole on the disk, and so would outlive the process.
  State::SaveAs(m_system, path, [path] {
    // The lambda holds its own copy of the path, since it may run after this function has
    // returned.
    fmt::print("[state] saved {}\n", path);
    // Output to a pipe is buffered, so without this a reading program could see the line much
    // later.
    std::fflush(stdout);
  });
}

void Runtime::UpdateTitle()
{
  if (!m_request.settings.show_fps_in_title || Clock::now() < m_next_title_update)
    return;
  m_next_title_update = Clock::now() + TITLE_INTERVAL;
  m_platform->ShowTitle(
      fmt::format("{} | {:.1f} FPS", m_request.title, m_system.GetPerformanceMetrics().GetFPS()));
}

void Runtime::RequestStop()
{
  // The eight seconds start here and include any grace period the guest gets. When the player
  // closes the window, they start only after MainLoop has ended.
  StartShutdownWatchdog();
  m_platform->RequestShutdown();
}

// A driver that hangs must not leave behind a process that the player cannot close.
void Runtime::StartShutdownWatchdog()
{
  // RequestStop and Run may both get here, even from different threads; only the first call starts
  // the clock.
  std::call_once(m_watchdog_started, [] {
    // Detached and without captures, so it can outlive the Runtime. If the process ends in time,
    // the thread ends with it.
    std::thread([] {
      SetCurrentThreadName("Shutdown watchdog");
      std::this_thread::sleep_for(SHUTDOWN_LIMIT);
      std::fputs("error: the emulation did not stop in time\n", stderr);
      // Skips static destructors and exit handlers, which could hang in their turn.
      std::_Exit(EXIT_FAILURE);
    }).detach();
  });
}
}  // namespace lumenforge
