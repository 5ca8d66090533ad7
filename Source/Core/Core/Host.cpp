/*
 * Keeps the current host and a queue of jobs for it. A job given to QueueHostJob waits under a
 * mutex until HostDispatchJobs takes it out and runs it on its own caller's thread, and WakeUp
 * tells the host that there is something to dispatch. The other functions carry state across the
 * same border: focus to the input gate, the title to the window, messages to the on-screen
 * display.
 */
#include "Core/Host.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "Common/Text/StringUtil.h"
#include "Common/Version.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Core.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "InputCommon/ControlReference/ControlReference.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoBackendBase.h"

namespace Core
{
namespace
{
struct HostJob
{
  std::function<void(System&)> run;
  bool run_during_stop;
};

// Stands in whenever no host is set, so GetHost never has a null pointer to follow.
Host s_windowless_host;
std::atomic<Host*> s_host = &s_windowless_host;

std::mutex s_jobs_mutex;
std::deque<HostJob> s_jobs;

// Removes one job and releases the lock before the caller runs it, so a job may itself queue
// another without deadlock.
std::optional<HostJob> TakeHostJob()
{
  std::lock_guard lock(s_jobs_mutex);
  if (s_jobs.empty())
    return std::nullopt;
  HostJob job = std::move(s_jobs.front());
  s_jobs.pop_front();
  return job;
}

// Bytes from 0x80 up belong to the characters beyond ASCII.
bool IsLegible(std::string_view text)
{
  return !StripWhitespace(text).empty() &&
         std::ranges::all_of(text, [](char c) { return IsPrintable(c) || u8(c) >= 0x80; });
}
}  // namespace

void SetHost(Host* host)
{
  s_host = host ? host : &s_windowless_host;
}

Host& GetHost()
{
  return *s_host;
}

void QueueHostJob(std::function<void(System&)> job, bool run_during_stop)
{
  {
    std::lock_guard lock(s_jobs_mutex);
    s_jobs.push_back({std::move(job), run_during_stop});
  }
  // Called outside the lock, since a WakeUp that dispatched at once would take the same mutex.
  GetHost().WakeUp();
}

void HostDispatchJobs(System& system)
{
  while (const std::optional<HostJob> job = TakeHostJob())
  {
    // A job refused here is already off the queue: it is dropped, not kept for a later boot.
    if (job->run_during_stop || IsRunningOrStarting(system))
      job->run(system);
  }
}

void UpdateInputGate(bool require_focus, bool require_full_focus)
{
  const Host& host = GetHost();
  // A focus that is not required counts as held, so with neither required the gate is open.
  ControllerEmu::ControlReference::SetInputGate((!require_focus || host.HasFocus()) &&
                                                (!require_full_focus || host.HasFullFocus()));
}

void UpdateWindowTitle()
{
  System& system = System::GetInstance();
  std::string title = GetProductVersionString();
  // The CPU core does not exist until the hardware has started.
  if (IsRunning(system))
  {
    title += fmt::format(" | {} {} | {} | {}", system.GetPowerPC().GetCPUName(),
                         system.IsDualCoreMode() ? "DC" : "SC", g_video_backend->GetDisplayName(),
                         Config::Core::DSPHLE.Get() ? "HLE" : "LLE");
  }
  if (const std::string game = ConfigManager::GetInstance().GetGameName();
      !game.empty() && Config::Interface::ShowActiveTitle.Get())
  {
    title += " | " + game;
  }
  GetHost().SetWindowTitle(title);
}

void DisplayMessage(std::string message, int duration_ms)
{
  if (IsRunningOrStarting(System::GetInstance()) && IsLegible(message))
    OSD::AddMessage(std::move(message), u32(duration_ms));
}
}  // namespace Core
