/*
 * Keeps one record of the running game and adds the per-game settings layers when another game
 * takes over. The other setters lead to SetRunningGameMetadata, which drops repeats, looks up the
 * title, publishes the record and, for a real game, calls ActivateTitle. Getters take only
 * m_identity_mutex and return copies, so they work while a change is still being carried out.
 * GetInstance is valid only between CreateInstance and DestroyInstance, and the latter saves the
 * settings.
 */
#include "Core/Config/ConfigManager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "Common/Config/ConfigLayer.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/RegionPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/GameConfigLoader.h"
#include "Core/Core.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/System.h"
#include "Core/TitleDatabase.h"
#include "DiscIO/Titles/TMDReader.h"
#include "DiscIO/Volume.h"

using DiscIO::Language;
using DiscIO::Region;

namespace
{
ConfigManager* s_instance = nullptr;

// PAL relies on English to Dutch being consecutive in the enum. Any other region is treated like
// the American one: German passes for PAL and fails there, while French passes on a Wii but not on
// a GameCube.
bool IsLanguageOfRegion(Language language, Region region, bool is_wii)
{
  if (region == Region::PAL)
    return language >= Language::English && language <= Language::Dutch;
  return language == Language::English ||
         (is_wii && (language == Language::French || language == Language::Spanish));
}
}  // namespace

void ConfigManager::CreateInstance()
{
  s_instance = new ConfigManager;
  s_instance->LoadDefaults();
  LOG_INFO(BOOT, "Loading Settings from {}", File::GetUserPath(UserPathIndex::MainConfigFile));
  LoadConfigLayers();
}

void ConfigManager::DestroyInstance()
{
  if (!s_instance)
    return;
  // A failed save is logged and goes no further, so the instance is still deleted.
  try
  {
    LOG_NOTICE(BOOT, "Saving settings to {}", File::GetUserPath(UserPathIndex::MainConfigFile));
    SaveConfigLayers();
  }
  catch (const std::exception& error)
  {
    LOG_ERROR(BOOT, "Saving the settings failed: {}", error.what());
  }
  delete std::exchange(s_instance, nullptr);
}

ConfigManager& ConfigManager::GetInstance()
{
  return *s_instance;
}

void ConfigManager::LoadDefaults()
{
  boot_to_pause = false;
  Core::System& system = Core::System::GetInstance();
  system.SetIsWii(false);
  system.SetIsTriforce(false);
  // A new object has an empty ID rather than NO_GAME_ID, so the first clear counts as a change and
  // brings the game count to 1. It looks up no title, so it can run before the settings layers are
  // loaded.
  ClearRunningGame();
}

// The change mutex is held to the end, so changes from different threads cannot interleave their
// layers. It is recursive because a listener set off by the new layers may come back here on the
// same thread.
void ConfigManager::SetRunningGameMetadata(const std::string& game_id,
                                           const std::string& title_database_id, u64 title_id,
                                           u16 revision, Region region)
{
  std::lock_guard change_lock(m_change_mutex);
  const Identity identity{game_id, title_database_id, title_id, revision};
  // The region is not part of the identity: the same IDs with a different region count as a repeat
  // and change nothing.
  if (identity == GetIdentity())
    return;

  Core::System& system = Core::System::GetInstance();
  const bool has_game = game_id != NO_GAME_ID;
  // The lookup is done before m_identity_mutex is taken, so that getters on other threads do not
  // wait for the database.
  std::string name, description;
  if (has_game)
  {
    const Core::TitleDatabase database;
    const Language language = GetLanguageAdjustedForRegion(system.IsWii(), region);
    name = database.GetTitleName(title_database_id, language);
    description = database.Describe(title_database_id, language);
  }
  {
    std::lock_guard lock(m_identity_mutex);
    m_identity = identity;
    // Counted under the lock: a reader that sees the new count and then asks for the game has to
    // wait for this block, and so gets the new identity and names together.
    m_game_changes.fetch_add(1, std::memory_order_release);
    m_title_name = std::move(name);
    m_title_description = std::move(description);
  }
  // This must stay outside the block above, since ActivateTitle calls GetGameName, which locks
  // m_identity_mutex again, and that mutex is not recursive.
  if (has_game)
    ActivateTitle(system, identity);
}

void ConfigManager::ActivateTitle(Core::System& system, const Identity& identity)
{
  LOG_NOTICE(CORE, "Active title: {}", GetGameName());
  if (Core::IsRunningOrStarting(system))
    Core::UpdateWindowTitle();

  AddConfigLayer(CreateDefaultGameConfigLoader(identity.game_id, identity.revision));
  AddConfigLayer(CreateLocalGameConfigLoader(identity.game_id, identity.revision));

  // Reported last, when both of the game's layers are in place.
  if (Core::IsRunningOrStarting(system))
    CorvaneAnalytics::Instance().ReportGameStart();
}

void ConfigManager::SetRunningGameFromID(const std::string& game_id)
{
  SetRunningGameMetadata(game_id, "", 0, 0, Region::Unknown);
}

void ConfigManager::SetRunningGameFromVolume(const DiscIO::Volume& volume,
                                             const DiscIO::Partition& partition)
{
  // The game goes by the ID in the disc's own header, any other partition by the one inside it.
  const DiscIO::Partition header =
      partition == volume.GetGamePartition() ? DiscIO::NO_PARTITION : partition;
  // A missing title ID or revision becomes 0, and GetShortID takes a title ID of 0 to mean none.
  SetRunningGameMetadata(volume.GetGameID(header), volume.GetGameTDBID(header),
                         volume.GetTitleID(partition).value_or(0),
                         volume.GetRevision(header).value_or(0), volume.GetRegion());
}

void ConfigManager::SetRunningGameFromTitle(const IOS::HLE::TMDReader& tmd,
                                            DiscIO::VolumeType platform)
{
  // A title that lies on the inserted disc goes by the disc's IDs.
  const u64 title_id = tmd.GetTitleId();
  // If the drive does not report the title as its own, the IDs come from the TMD below.
  if (DiscIO::IsDisc(platform) &&
      Core::System::GetInstance().GetDVDInterface().UpdateRunningGameMetadata(title_id))
    return;

  // The six-character ID names the game and the four-character one its database entry.
  SetRunningGameMetadata(tmd.GetTitleDatabaseID(), tmd.GetGameID(), title_id, tmd.GetTitleVersion(),
                         tmd.GetRegion());
}

void ConfigManager::ClearRunningGame()
{
  SetRunningGameFromID(std::string(NO_GAME_ID));
}

ConfigManager::Identity ConfigManager::GetIdentity() const
{
  std::lock_guard lock(m_identity_mutex);
  return m_identity;
}

std::string ConfigManager::GetGameID() const
{
  return GetIdentity().game_id;
}

std::string ConfigManager::GetShortID() const
{
  // One copy serves both checks, so the two IDs belong to the same game even if it changes
  // meanwhile. A title ID of 0x0001000148414141 gives "00010001_48414141".
  const Identity identity = GetIdentity();
  if (identity.game_id.size() == DISC_ID_LENGTH)
    return identity.game_id;
  if (identity.title_id != 0)
    return fmt::format("{:08X}_{:08X}", u32(identity.title_id >> 32), u32(identity.title_id));
  return {};
}

std::string ConfigManager::GetTitleName() const
{
  std::lock_guard lock(m_identity_mutex);
  return m_title_name;
}

std::string ConfigManager::GetGameName() const
{
  std::lock_guard lock(m_identity_mutex);
  return m_title_description;
}

u64 ConfigManager::GetTitleID() const
{
  return GetIdentity().title_id;
}

u16 ConfigManager::GetRevision() const
{
  return GetIdentity().revision;
}

IniDocument ConfigManager::LoadDefaultGameIni() const
{
  const Identity identity = GetIdentity();
  return LoadGameInis({ConfigLayerId::DefaultGame}, identity.game_id, identity.revision);
}

IniDocument ConfigManager::LoadLocalGameIni() const
{
  const Identity identity = GetIdentity();
  return LoadGameInis({ConfigLayerId::LocalGame}, identity.game_id, identity.revision);
}

IniDocument ConfigManager::LoadGameIni() const
{
  const Identity identity = GetIdentity();
  return LoadGameInis({ConfigLayerId::DefaultGame, ConfigLayerId::LocalGame}, identity.game_id,
                      identity.revision);
}

// Only the last extension goes: "demo.v2.elf" gives "ID-demo.v2". Without a dot, rfind gives npos
// and the whole name is kept.
std::string MakeIdFromFileName(std::string_view file_name)
{
  return fmt::format("ID-{}", file_name.substr(0, file_name.rfind('.')));
}

Language GetCurrentLanguage(bool is_wii)
{
  // Limited before the cast, so a stored number beyond the enum's Unknown becomes Unknown.
  if (is_wii)
    return Language(std::min(GetSettingUInt32(Config::SYSCONF::LNG), u32(Language::Unknown)));
  return DiscIO::LanguageFromGameCubeLanguage(u32(GetSettingInt(Config::Core::SelectedLanguage)));
}

// Without the override, German stays German for PAL, turns into English for NTSC_U and into
// Japanese for NTSC_J.
Language GetLanguageAdjustedForRegion(bool is_wii, Region region)
{
  const Language language = GetCurrentLanguage(is_wii);
  if (!is_wii)
  {
    // On a Japanese GameCube, the number that means English elsewhere means Japanese.
    region = NormalizeRegion(region);
    if (region == Region::NTSC_J && language == Language::English)
      return Language::Japanese;
  }
  // Checked after the Japanese case, which reinterprets the number rather than replacing the
  // user's choice, and so applies with the override too.
  if (GetSettingBool(Config::Core::OverrideRegionSettings))
    return language;

  switch (region)
  {
  case Region::NTSC_J:
    return Language::Japanese;
  case Region::NTSC_K:
    return Language::Korean;
  case Region::NTSC_U:
  case Region::PAL:
    return IsLanguageOfRegion(language, region, is_wii) ? language : Language::English;
  // Regions without a rule, such as Unknown on a Wii, keep the language as set.
  default:
    return language;
  }
}
