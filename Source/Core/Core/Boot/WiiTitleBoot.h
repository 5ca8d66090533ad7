// Booting a Wii title rather than a disc or an executable: a WAD file, which is installed into the
// NAND first, or a title already installed there, whose boot content is started as the console's
// title launcher starts it.

#pragma once

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}
namespace DiscIO
{
class Volume;
}

namespace Boot
{
bool BootWAD(const Core::CPUThreadGuard& guard, const DiscIO::Volume& wad);
bool BootNANDTitle(const Core::CPUThreadGuard& guard, u64 title_id);
}  // namespace Boot
