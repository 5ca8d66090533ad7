// The files and folders whose names depend on the console's region.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Core/HW/EXI/EXIDeviceKind.h"
#include "DiscIO/Enums.h"

// Korean GameCubes are Japanese ones.
constexpr DiscIO::Region NormalizeRegion(DiscIO::Region region)
{
  return region == DiscIO::Region::NTSC_K ? DiscIO::Region::NTSC_J : region;
}

// Japan has two spellings, and players' saves live under both.
const char* GetDirectoryForRegion(DiscIO::Region region, bool prefer_jpn = false);

// The user's boot ROM if there is one, else the one in the Sys folder.
std::string GetIPLPath(std::string_view region_directory);

// Without a region, these take the one that the configured path names, else the fallback region.
std::string GetMemcardPath(ExpansionInterface::SlotId slot, std::optional<DiscIO::Region> region,
                           u16 size_megabits = 128);
std::string GetMemcardPath(std::string configured_path, ExpansionInterface::SlotId slot,
                           std::optional<DiscIO::Region> region, u16 size_megabits = 128);
std::string GetGCIFolderPath(ExpansionInterface::SlotId slot, std::optional<DiscIO::Region> region);
std::string GetGCIFolderPath(std::string configured_path, ExpansionInterface::SlotId slot,
                             std::optional<DiscIO::Region> region);
