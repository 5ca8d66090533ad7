// Starts the runner and watches its first seconds. All that passes between the two programs is a
// command line, a log, an exit code and the files of the user directory.

#pragma once

#include "launcher/UiState.h"

namespace Launcher
{
// What is missing from the installation, as a sentence for the player.
Outcome CheckInstallation(const LauncherUiState& state);

std::vector<std::string> BuildRunnerCommandLine(const LauncherUiState& state, bool wayland);

std::string DescribeRunnerFailure(LauncherMode mode, int exit_code);

// Hides the window while it watches, and reports a failure over it. Returns the launcher's exit
// code.
int Launch(const LauncherUiState& state, bool wayland, SDL_Window* window);
}  // namespace Launcher
