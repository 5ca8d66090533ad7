// Starts a disc as the boot ROM does: by running the disc's own loader on the emulated CPU.

#pragma once

#include <span>

namespace Core
{
class CPUThreadGuard;
}
namespace DiscIO
{
class Volume;
}

namespace Riivolution
{
struct Patch;
}

namespace Boot
{
// The disc must be in the drive, and the console set up. Leaves the CPU at the game's entry; false
// when the disc cannot be read or its loader goes astray. The patches' search and ocarina patches
// are applied to each block that the loader reads.
bool RunApploader(const Core::CPUThreadGuard& guard, const DiscIO::Volume& disc,
                  std::span<const Riivolution::Patch> patches = {});
// Leaves the disc's ID at the start of memory, and the drive ready as it is after reading it.
bool ReadDiscID(const Core::CPUThreadGuard& guard, const DiscIO::Volume& disc);
}  // namespace Boot
