/*
 * Readies the user folder and this process for the game and notes each result in HostInfo; a step
 * that fails does not stop the others.
 */
#include "launcher/HostInfo.h"

#include <SDL3/SDL.h>
#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "UICommon/HostProcess.h"

namespace Launcher
{
HostInfo PrepareHost(const Folders& folders)
{
  HostInfo host;
  host.shader_cache_ready = File::CreateDirs(JoinPath(folders.user, "Cache/Shaders"));
  host.high_priority = HostProcess::RaisePriority();

  u64 lowest_of_each_core = 0;
  // core & -core keeps the lowest set bit of a mask. Cores 0x3 and 0xC give 0x1 and 0x4, together
  // 0x5. If no cores are listed, the affinity is left alone.
  for (const u64 core : HostProcess::ListPhysicalCores())
    lowest_of_each_core |= core & -core;
  if (lowest_of_each_core != 0)
  {
    host.affinity_set = HostProcess::SetAffinity(lowest_of_each_core);
    host.affinity_text = fmt::format("0x{:X}", lowest_of_each_core);
  }

  host.dsp_rom_present = File::GetSize(JoinPath(folders.launcher, "Sys/GC/dsp_rom.bin")) != 0;
  host.dsp_coef_present = File::GetSize(JoinPath(folders.launcher, "Sys/GC/dsp_coef.bin")) != 0;
  return host;
}

void KeepXInputLoaded()
{
  if (std::string_view(SDL_GetPlatform()) == "Windows")
    SDL_LoadObject("XInput1_4.dll");
}
}  // namespace Launcher
