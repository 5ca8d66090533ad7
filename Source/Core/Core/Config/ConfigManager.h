// Knows which software is running, and keeps the per-game settings layers in step with it.
// The settings are loaded when it is created and saved when it is destroyed.

#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "DiscIO/Enums.h"

class IniDocument;
struct BootParameters;

namespace Core
{
class System;
}

namespace DiscIO
{
struct Partition;
class Volume;
}  // namespace DiscIO

namespace IOS::HLE
{
class TMDReader;
}

class ConfigManager
{
public:
  static constexpr std::string_view NO_GAME_ID = "00000000";

  // The base settings layer must exist.
  static void CreateInstance();
  static void DestroyInstance();
  static ConfigManager& GetInstance();

  void LoadDefaults();

  // Sets the running game, its region and the console model. False means that the boot must stop.
  bool SetPathsAndGameMetadata(Core::System& system, const BootParameters& boot);

  void SetRunningGameMetadata(const std::string& game_id, const std::string& title_database_id,
                              u64 title_id, u16 revision, DiscIO::Region region);
  void SetRunningGameFromID(const std::string& game_id);
  void SetRunningGameFromVolume(const DiscIO::Volume& volume, const DiscIO::Partition& partition);
  void SetRunningGameFromTitle(const IOS::HLE::TMDReader& tmd, DiscIO::VolumeType platform);
  void ClearRunningGame();

  std::string GetGameID() const;
  // Grows with every change of the running game: who has seen the same count has seen its game.
  u32 GetGameChanges() const { return m_game_changes.load(std::memory_order_acquire); }
  // Names the game's symbol map. Empty for software with neither a disc ID nor a title ID.
  std::string GetShortID() const;
  // The title database's name, or empty.
  std::string GetTitleName() const;
  // "Name (ID)", or the ID alone.
  std::string GetGameName() const;
  u64 GetTitleID() const;
  u16 GetRevision() const;

  // These change only while no machine runs.
  DiscIO::Region GetRegion() const { return m_region; }
  const std::string& GetBootROMPath() const { return m_boot_rom_path; }
  const std::string& GetSRAMPath() const { return m_sram_path; }
  bool WasBootedFromDisc() const { return m_booted_from_disc; }

  // The running game's INI files: those that ship with the system, the user's, and both merged.
  IniDocument LoadDefaultGameIni() const;
  IniDocument LoadLocalGameIni() const;
  IniDocument LoadGameIni() const;

  // Switches for developers, which no settings file holds.
  bool boot_to_pause = false;
  bool jit_no_block_cache = false;
  bool jit_no_block_linking = false;
  bool copy_wii_save_for_netplay = true;

private:
  struct Identity
  {
    std::string game_id;
    std::string title_database_id;
    u64 title_id = 0;
    u16 revision = 0;

    bool operator==(const Identity&) const = default;
  };

  ConfigManager() = default;

  Identity GetIdentity() const;
  void ActivateTitle(Core::System& system, const Identity& identity);

  DiscIO::Region m_region = DiscIO::Region::Unknown;
  std::string m_boot_rom_path;
  std::string m_sram_path;
  bool m_booted_from_disc = false;

  // Serialises changes of the running game, with the layers and listeners that follow them.
  std::recursive_mutex m_change_mutex;
  // Guards only the fields below, so that a listener on any thread may ask for them.
  mutable std::mutex m_identity_mutex;
  Identity m_identity;
  std::atomic<u32> m_game_changes = 0;
  std::string m_title_name;
  std::string m_title_description;
};

// The game ID of an executable: "ID-" and the file name without its extension.
std::string MakeIdFromFileName(std::string_view file_name);

DiscIO::Language GetCurrentLanguage(bool is_wii);
// The current language if consoles of the region have it, else the region's first language.
DiscIO::Language GetLanguageAdjustedForRegion(bool is_wii, DiscIO::Region region);
