// The way into an emulation run: settles the running game and its settings, then starts the core.

#pragma once

#include <memory>

struct BootParameters;
struct WindowInfo;

namespace Core
{
class System;
}

namespace BootManager
{
// False when nothing was started. Otherwise the boot goes on in the background (see Core::Init),
// and the caller ends the run with Core::Stop.
bool BootCore(Core::System& system, std::unique_ptr<BootParameters> boot, const WindowInfo& window);
// Forgets the running game and the settings that held for its run only.
void RestoreConfig();
}  // namespace BootManager
