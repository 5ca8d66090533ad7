// What ConfigManager learns from a boot request before anything boots.

#include <algorithm>
#include <optional>
#include <variant>

#include "Common/Alert.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/RegionPaths.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"
#include "DiscIO/Volume.h"

using DiscIO::Region;

namespace
{
// A log may hold any bytes as its game ID, and the ID goes into file names.
std::string SanitizeGameID(std::string id)
{
  // Trimming comes first, or padding zeros would turn into dashes below. An ID of six characters
  // and two zeros is cut at 5 + 1 = 6. With nothing but zeros the search gives npos, and npos + 1
  // wraps to 0, which empties the string.
  id.erase(id.find_last_not_of('\0') + 1);
  std::ranges::replace_if(
      id, [](char c) { return !IsLetter(c) && !IsDigit(c); }, '-');
  return id;
}

// Sets the console model and the running game. Gives the software's region, or nothing when it
// cannot be booted.
struct Identify
{
  // The console model is set before the game in each of these overloads, because
  // SetRunningGameMetadata reads IsWii() to pick the language of the title.
  std::optional<Region> operator()(const BootParameters::Disc& disc) const
  {
    const DiscIO::Volume& volume = *disc.volume;
    system.SetIsWii(volume.GetVolumeType() == DiscIO::VolumeType::WiiDisc);
    system.SetIsTriforce(volume.GetVolumeType() == DiscIO::VolumeType::ArcadeDisc);
    config.SetRunningGameFromVolume(volume, volume.GetGamePartition());
    return volume.GetRegion();
  }

  std::optional<Region> operator()(const BootParameters::Executable& executable) const
  {
    if (!executable.reader->IsValid())
      return std::nullopt;
    system.SetIsWii(executable.reader->IsWii());
    // Slashes are unified first so that a path written with backslashes also yields its last part:
    // "C:\homebrew\demo.dol" becomes "ID-demo".
    config.SetRunningGameFromID(executable.game_id.value_or(
        MakeIdFromFileName(PathToFileName(WithForwardSlashes(executable.path)))));
    // Unknown is still a region, so the boot goes on and the caller puts FallbackRegion in its
    // place. Only an empty optional stops it.
    return Region::Unknown;
  }

  std::optional<Region> operator()(const BootParameters::WAD& wad) const
  {
    const IOS::HLE::TMDReader& tmd = wad.wad->GetTMD(DiscIO::NO_PARTITION);
    if (!tmd.IsValid())
    {
      ALERT_WARNING("This WAD is not valid.");
      return std::nullopt;
    }
    if (!IOS::HLE::IsChannelTitle(tmd.GetTitleId()))
    {
      ALERT_WARNING("This WAD is not bootable.");
      return std::nullopt;
    }
    return FromTitle(tmd);
  }

  std::optional<Region> operator()(const BootParameters::NANDTitle& title) const
  {
    const IOS::HLE::Kernel nand;
    const IOS::HLE::TMDReader tmd = nand.GetESCore().FindInstalledTMD(title.id);
    if (!tmd.IsValid() || !IOS::HLE::IsChannelTitle(tmd.GetTitleId()))
    {
      ALERT_WARNING("This title cannot be booted.");
      return std::nullopt;
    }
    return FromTitle(tmd);
  }

  // Shared by WAD files and installed titles. Passing WAD as the platform keeps
  // SetRunningGameFromTitle from asking the disc drive for the IDs.
  std::optional<Region> FromTitle(const IOS::HLE::TMDReader& tmd) const
  {
    system.SetIsWii(true);
    config.SetRunningGameFromTitle(tmd, DiscIO::VolumeType::WAD);
    return tmd.GetRegion();
  }

  std::optional<Region> operator()(const BootParameters::FifoLog& log) const
  {
    const auto file = FifoDataFile::Load(log.path, true);
    if (!file)
      return std::nullopt;
    system.SetIsWii(file->IsWii());
    // A log that carries no ID leaves the running game as it was.
    if (file->GetGameID() != ConfigManager::NO_GAME_ID)
      config.SetRunningGameFromID(SanitizeGameID(file->GetGameID()));
    return Region::NTSC_U;
  }

  ConfigManager& config;
  Core::System& system;
};
}  // namespace

bool ConfigManager::SetPathsAndGameMetadata(Core::System& system, const BootParameters& boot)
{
  system.SetIsMIOS(false);
  m_booted_from_disc = std::holds_alternative<BootParameters::Disc>(boot.parameters);
  // The visitor must accept every alternative of the variant, so a new kind of boot needs an
  // overload here before this compiles. On failure the region and both paths keep their earlier
  // values.
  const std::optional<Region> region = std::visit(Identify{*this, system}, boot.parameters);
  if (!region)
    return false;

  // An arcade disc takes this region whatever its volume reported.
  if (system.IsTriforce())
    m_region = Region::Arcade;
  else
    m_region = region == Region::Unknown ? GetSetting(Config::Core::FallbackRegion) : *region;
  m_sram_path = File::GetUserPath(UserPathIndex::GCSramFile);
  // Only the directory lookup uses the normalised region; m_region keeps the value chosen above.
  m_boot_rom_path = GetIPLPath(GetDirectoryForRegion(NormalizeRegion(m_region)));
  return true;
}
