/*
 * Builds the paths of boot ROMs, memory card files and GCI folders, whose names contain a
 * directory name for the region. For cards and configured folders, CutRegionSuffix first takes a
 * region name off the end, and DirectoryOrFallback then supplies the one to add, so that a region
 * is replaced instead of doubled. The overloads without a path read it from the slot's setting and
 * call the others.
 */
#include "Core/Config/RegionPaths.h"

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/DeviceSettings.h"

using DiscIO::Region;
using ExpansionInterface::SlotId;

namespace
{
// Configured GCI folders use JPN, card files and the default GCI folder JAP. Swapping them would
// make existing Japanese saves seem to vanish.
constexpr bool SPELL_JPN = true;
constexpr bool SPELL_JAP = false;

const char* DirectoryOrFallback(std::optional<Region> region, bool prefer_jpn)
{
  // Normalizing first keeps NTSC_K away from the assertion in GetDirectoryForRegion.
  return GetDirectoryForRegion(
      NormalizeRegion(region.value_or(GetSetting(Config::Core::FallbackRegion))), prefer_jpn);
}

// Removes a final separator and region name from the path, and returns that region.
std::optional<Region> CutRegionSuffix(std::string& path, char separator, bool prefer_jpn)
{
  // NTSC_K is left out because it shares Japan's directory. Only the requested spelling is
  // recognised: with JAP, a name that ends in ".JPN" stays whole.
  for (const Region region : {Region::NTSC_J, Region::NTSC_U, Region::PAL, Region::Arcade})
  {
    const std::string suffix =
        fmt::format("{}{}", separator, GetDirectoryForRegion(region, prefer_jpn));
    if (path.ends_with(suffix))
    {
      path.resize(path.size() - suffix.size());
      return region;
    }
  }
  return std::nullopt;
}

char SlotLetter(SlotId slot)
{
  return slot == SlotId::A ? 'A' : 'B';
}

// Cards below the largest size are named after the number of blocks that saves can use.
std::string CardSizeSuffix(u16 size_megabits)
{
  constexpr int LARGEST_MEGABITS = 128;
  constexpr int BLOCKS_PER_MEGABIT = 16;
  constexpr int SYSTEM_BLOCKS = 5;
  if (size_megabits >= LARGEST_MEGABITS)
    return {};
  // 4 megabits give 4 * 16 - 5 = 59, so ".59"; 64 give ".1019".
  return fmt::format(".{}", size_megabits * BLOCKS_PER_MEGABIT - SYSTEM_BLOCKS);
}
}  // namespace

const char* GetDirectoryForRegion(Region region, bool prefer_jpn)
{
  if (region == Region::Unknown)
    region = NormalizeRegion(GetSetting(Config::Core::FallbackRegion));

  switch (region)
  {
  case Region::NTSC_K:
    ASSERT_MSG(BOOT, false, "NTSC-K is not a valid GameCube region");
    [[fallthrough]];
  case Region::NTSC_J:
    return prefer_jpn ? "JPN" : "JAP";
  case Region::NTSC_U:
    return "USA";
  case Region::PAL:
    return "EUR";
  case Region::Arcade:
    return "DEV";
  default:
    ASSERT_MSG(BOOT, false, "Default case should not be reached");
    return "EUR";
  }
}

std::string GetIPLPath(std::string_view region_directory)
{
  const std::string user_path =
      fmt::format("{}{}/IPL.bin", File::GetUserPath(UserPathIndex::GCUserDir), region_directory);
  if (File::Exists(user_path))
    return user_path;
  // Returned without a check, so callers may get a path at which no file exists.
  return fmt::format("{}GC/{}/IPL.bin", File::GetSysDirectory(), region_directory);
}

std::string GetMemcardPath(SlotId slot, std::optional<Region> region, u16 size_megabits)
{
  return GetMemcardPath(GetSetting(GetInfoForMemcardPath(slot)), slot, region, size_megabits);
}

std::string GetMemcardPath(std::string configured_path, SlotId slot, std::optional<Region> region,
                           u16 size_megabits)
{
  if (configured_path.empty())
    configured_path = fmt::format("{}MemoryCard{}.raw", File::GetUserPath(UserPathIndex::GCUserDir),
                                  SlotLetter(slot));
  else
    ReplaceBackslashesInPlace(configured_path);

  std::string folder, name, extension;
  SplitPath(configured_path, &folder, &name, &extension);
  // Cut even if the caller names a region, which then wins: "Card.USA.raw" with PAL becomes
  // "Card.EUR.raw", or "Card.EUR.59.raw" at 4 megabits.
  const std::optional<Region> named_region = CutRegionSuffix(name, '.', SPELL_JAP);
  return fmt::format("{}{}.{}{}{}", folder, name,
                     DirectoryOrFallback(region ? region : named_region, SPELL_JAP),
                     CardSizeSuffix(size_megabits), extension);
}

std::string GetGCIFolderPath(SlotId slot, std::optional<Region> region)
{
  return GetGCIFolderPath(GetSetting(GetInfoForGCIPath(slot)), slot, region);
}

std::string GetGCIFolderPath(std::string configured_path, SlotId slot, std::optional<Region> region)
{
  if (configured_path.empty())
  {
    // Here the region comes before the card, as in "USA/Card A"; in a configured folder it comes
    // last.
    return fmt::format("{}{}/Card {}", File::GetUserPath(UserPathIndex::GCUserDir),
                       DirectoryOrFallback(region, SPELL_JAP), SlotLetter(slot));
  }

  std::string folder = WithForwardSlashes(std::move(configured_path));
  // A final slash would hide the region name from CutRegionSuffix: "Saves/USA/" must first become
  // "Saves/USA".
  while (folder.ends_with('/'))
    folder.pop_back();
  const std::optional<Region> named_region = CutRegionSuffix(folder, '/', SPELL_JPN);
  return fmt::format("{}/{}", folder,
                     DirectoryOrFallback(region ? region : named_region, SPELL_JPN));
}
