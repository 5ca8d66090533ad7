// What the two programs ask of the operating system for their own process.

#pragma once

#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace HostProcess
{
// Hides the console that Windows has opened for this program alone, never a shell's.
void HideOwnConsole();

// Shows a folder in the desktop's file manager.
void OpenFolder(const std::string& folder);

// False where a higher priority is not an ordinary program's to take.
bool RaisePriority();

// Masks have a bit for each of the first 64 logical processors.
struct Cache
{
  u64 size;
  u64 processors;
};

std::vector<u64> ListPhysicalCores();
std::vector<Cache> ListLevel3Caches();

// Programs that are started afterwards inherit it.
bool SetAffinity(u64 processors);
}  // namespace HostProcess
