// Prepares the machine for the game, and says what came of it.

#pragma once

#include "launcher/Files.h"

namespace Launcher
{
struct HostInfo
{
  bool shader_cache_ready = false;
  bool high_priority = false;
  bool affinity_set = false;
  bool dsp_rom_present = false;
  bool dsp_coef_present = false;
  std::string affinity_text = "default";
};

// The runner inherits the affinity: one logical processor of each core, so that no two of its busy
// threads share a core.
HostInfo PrepareHost(const Folders& folders);

// SDL_Quit would unload it, but some implementations start a thread that outlives their code.
void KeepXInputLoaded();
}  // namespace Launcher
