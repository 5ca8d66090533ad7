// The launcher's window, from its creation to the start of the runner.

#pragma once

#include "UICommon/FrontendSettings.h"
#include "launcher/Files.h"

namespace Launcher
{
struct WindowOptions
{
  // Start at once when the game is verified and a controller is set up.
  bool play = false;
  // Only passed on to the runner.
  bool wayland = false;
};

// Returns the launcher's exit code.
int RunWindow(const Folders& folders, FrontendSettings settings, const WindowOptions& options);
}  // namespace Launcher
