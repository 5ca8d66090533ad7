#include "Core/Boot/BootManager.h"

#include "Common/Alert.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/ConfigLoaders/NetPlayConfigLoader.h"
#include "Core/Core.h"
#include "Core/System.h"

namespace BootManager
{
namespace
{
// A console of the game's region could not have been set to a language that the region lacks.
void FitLanguageToRegion()
{
  const DiscIO::Region region = ConfigManager::GetInstance().GetRegion();
  const s32 language =
      s32(DiscIO::GameCubeLanguageFromLanguage(GetLanguageAdjustedForRegion(false, region)));
  if (language != Config::Core::SelectedLanguage.Get())
    SetVolatileSetting(Config::Core::SelectedLanguage, language);
}

bool PrepareBoot(Core::System& system, const BootParameters& boot)
{
  if (!ConfigManager::GetInstance().SetPathsAndGameMetadata(system, boot))
    return false;
  if (boot.session.netplay_settings)
    AddConfigLayer(CreateNetPlayConfigLoader(*boot.session.netplay_settings));
  // A netplay client's Wii plays on the host's saves, in the NAND that they were written to; the
  // run's clean-up gives the Wii root back.
  if (system.IsWii() && !boot.session.wii_sync_root.empty())
    File::SetUserPath(UserPathIndex::SessionWiiRootDir, boot.session.wii_sync_root);

  // A FIFO log of a Wii needs nothing of its system software, and a Wii program or title needs
  // only the kernel, its devices and the NAND. Wii discs need the disc's title services, which are
  // not built.
  if (system.IsWii() && std::holds_alternative<BootParameters::Disc>(boot.parameters))
  {
    ALERT_WARNING("Retail Wii software cannot be booted.");
    return false;
  }
  FitLanguageToRegion();
  // The arcade's monitors are 4:3, unless the player or the game has said otherwise.
  if (system.IsTriforce() &&
      FindActiveConfigLayer(Config::Graphics::SuggestedAspectRatio) == ConfigLayerId::Base)
  {
    SetVolatileSetting(Config::Graphics::SuggestedAspectRatio, AspectMode::ForceStandard);
  }
  system.LoadFlagSettings();
  return true;
}
}  // namespace

bool BootCore(Core::System& system, std::unique_ptr<BootParameters> boot, const WindowInfo& window)
{
  if (!boot || !Core::IsUninitialized(system))
    return false;
  if (PrepareBoot(system, *boot) && Core::Init(system, std::move(boot), window))
    return true;
  RestoreConfig();
  return false;
}

void RestoreConfig()
{
  const ConfigNotificationGuard one_notification;
  ConfigManager::GetInstance().ClearRunningGame();
  AddVolatileConfigLayer();
  for (const ConfigLayerId layer : {ConfigLayerId::DefaultGame, ConfigLayerId::LocalGame,
                                    ConfigLayerId::Movie, ConfigLayerId::NetPlay})
  {
    RemoveConfigLayer(layer);
  }
}
}  // namespace BootManager
