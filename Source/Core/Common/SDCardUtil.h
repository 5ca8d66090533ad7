// A blank SD card: an empty FAT32 image of a given size, laid out sector by sector without the FAT
// layer, for the Wii's SD slot when it finds no image of the player's.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

namespace Common
{
// From 8 to 32768 MiB.
bool CreateSDCardImage(u64 size_mib, const std::string& path);
}  // namespace Common
