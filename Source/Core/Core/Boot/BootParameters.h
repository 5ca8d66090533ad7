// A request to boot: what is to run, and how the run begins.

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Core/Boot/ExecutableReader.h"
#include "Core/Cheats/Riivolution/Riivolution.h"

struct SRAM;

namespace DiscIO
{
class Volume;
}

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace NetPlay
{
struct GameSettings;
}

// What belongs to one run and not to the software that is booted.
struct BootSessionData
{
  // Loaded before the first instruction runs.
  std::optional<std::string> savestate_path;
  bool start_paused = false;
  // Stands in for the player's SRAM file.
  std::shared_ptr<const SRAM> sram;
  // The settings that every machine of a netplay game shares, which a settings layer puts in force.
  std::shared_ptr<const NetPlay::GameSettings> netplay_settings;
  // The Wii saves that a netplay host sent, in a NAND of their own at `wii_sync_root`, which the
  // console plays on; the titles whose saves travelled; and the folder of a redirected save.
  std::shared_ptr<IOS::HLE::FS::FileSystem> wii_sync_fs;
  std::string wii_sync_root;
  std::vector<u64> wii_sync_titles;
  std::string wii_sync_redirect_folder;
  // Called on the emulation thread when the run has ended.
  std::function<void()> cleanup;
};

struct BootParameters
{
  struct Disc
  {
    std::string path;
    std::unique_ptr<DiscIO::Volume> volume;
    // All the discs of a game of several, this one first; else empty.
    std::vector<std::string> auto_disc_change_paths;
  };

  struct Executable
  {
    std::string path;
    std::unique_ptr<ExecutableReader> reader;
    // An executable has no ID of its own. Without this one, it is named after its file.
    std::optional<std::string> game_id = {};
  };

  // A Wii title, installed into the NAND before it boots.
  struct WAD
  {
    std::string path;
    std::unique_ptr<DiscIO::Volume> wad;
  };

  // A title that the NAND holds already.
  struct NANDTitle
  {
    u64 id = 0;
  };

  struct FifoLog
  {
    std::string path;
  };

  using Parameters = std::variant<Disc, Executable, WAD, NANDTitle, FifoLog>;

  // Tells the kind by the path: a disc image, a game folder or its sys/main.dol, a DOL, an ELF, a
  // WAD, a FIFO log, or a game-mod descriptor (".json") that names one of these. Null, after an
  // alert, for anything else.
  static std::unique_ptr<BootParameters> GenerateFromPath(const std::string& path,
                                                          BootSessionData session = {});
  // Boots the first path; the others are the discs that the game may ask for.
  static std::unique_ptr<BootParameters> GenerateFromFile(std::vector<std::string> paths,
                                                          BootSessionData session = {});

  BootParameters(Parameters parameters, BootSessionData session);
  ~BootParameters();

  Parameters parameters;
  BootSessionData session;
  // The active Riivolution patches of a disc; empty for every other boot.
  std::vector<Riivolution::Patch> riivolution_patches;
};

// Rebuilds the disc with the patches' files, and keeps the patches for the memory patches of the
// boot. Patches for anything but a disc are dropped.
void AddRiivolutionPatches(BootParameters* boot, std::vector<Riivolution::Patch> patches);
