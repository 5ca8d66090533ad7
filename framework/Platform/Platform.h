// The runner's window on one window system, or the lack of one.

#pragma once

#include <chrono>
#include <memory>

#include "Common/Threading/Flag.h"
#include "Common/WindowInfo.h"
#include "Core/Host.h"

namespace lumenforge
{
// What the core calls comes from any thread; the rest is for the main thread, unless it says so.
class Platform : public Core::Host
{
public:
  struct Events
  {
    bool resized = false;
    bool save_state = false;
  };

  virtual WindowInfo GetWindowInfo() const = 0;
  virtual void ShowTitle(const std::string& title) = 0;

  // Returns early after an event or a WakeUp.
  Events WaitForEvents(std::chrono::milliseconds timeout);

  // Both from any thread.
  void RequestShutdown();
  bool IsShutdownRequested() const { return m_shutdown.IsSet(); }

  bool HasFocus() const override { return m_focused.IsSet(); }
  bool HasFullFocus() const override { return HasFocus(); }
  // The guest has ended the run itself, which no power-button grace period holds back.
  bool HasGuestExited() const { return m_guest_exited.IsSet(); }
  void OnGuestExit() override;

protected:
  virtual void ProcessEvents(std::chrono::milliseconds timeout) = 0;

  Events m_events;
  Common::Flag m_focused{true};

private:
  Common::Flag m_shutdown;
  Common::Flag m_guest_exited;
};

struct WindowRequest
{
  std::string title;
  int width;
  int height;
  bool fullscreen;
};

// Null when there is no display.
std::unique_ptr<Platform> CreateWindowPlatform(const WindowRequest& request);
std::unique_ptr<Platform> CreateHeadlessPlatform();
}  // namespace lumenforge
