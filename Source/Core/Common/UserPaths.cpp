/*
 * Keeps one table of user files and directories, guarded by one mutex. SetUserPath and
 * ClearUserPath store an entry and rebuild those derived from it, going through DERIVATIONS in
 * order; GetUserPath reads the result. Setting the root rebuilds the whole derived table, so it
 * has to come before redirections that should last. The system directory is separate: it is worked
 * out once and then fixed.
 */
#include "Common/UserPaths.h"

#include <mutex>

#include "Common/EnumMap.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace File
{
namespace
{
using enum UserPathIndex;

// `parent` gives the text to build on and `follows` decides when to build. FirmwareDir lies under
// LoadDir but follows the root, so redirecting LoadDir moves the textures and leaves the firmware
// where it was.
struct Derivation
{
  UserPathIndex index;
  UserPathIndex parent;
  const char* name;

  // The entry, besides the root, whose redirection this one follows. It is not always the parent.
  UserPathIndex follows = RootDir;
};

// Every parent comes before its children.
constexpr Derivation DERIVATIONS[] = {
    {GCUserDir, RootDir, "GC/"},
    {WiiRootDir, RootDir, "Wii/"},
    {TriforceUserDir, RootDir, "Triforce/"},
    {ConfigDir, RootDir, "Config/"},
    {GameSettingsDir, RootDir, "GameSettings/"},
    {MapsDir, RootDir, "Maps/"},
    {CacheDir, RootDir, "Cache/"},
    {ShadersDir, RootDir, "Shaders/"},
    {StateSavesDir, RootDir, "StateSaves/"},
    {ScreenShotsDir, RootDir, "ScreenShots/"},
    {LoadDir, RootDir, "Load/"},
    {DumpDir, RootDir, "Dump/"},
    {LogsDir, RootDir, "Logs/"},
    {ThemesDir, RootDir, "Themes/"},
    {StylesDir, RootDir, "Styles/"},
    {PipesDir, RootDir, "Pipes/"},
    {WFSRootDir, RootDir, "WFS/"},
    {BackupDir, RootDir, "Backup/"},
    {ResourcePacksDir, RootDir, "ResourcePacks/"},
    {MemoryWatcherDir, RootDir, "MemoryWatcher/"},
    {GBAUserDir, RootDir, "GBA/"},
    {SavedAssemblyDir, RootDir, "SavedAssembly/"},

    {GCSramFile, GCUserDir, "SRAM.raw", GCUserDir},
    {MainLogFile, LogsDir, "corvane.log", LogsDir},

    {MainConfigFile, ConfigDir, "Corvane.ini", ConfigDir},
    {GCPadConfigFile, ConfigDir, "GCPadNew.ini", ConfigDir},
    {WiimoteConfigFile, ConfigDir, "WiimoteNew.ini", ConfigDir},
    {GCKeyboardConfigFile, ConfigDir, "GCKeyNew.ini", ConfigDir},
    {GraphicsConfigFile, ConfigDir, "GFX.ini", ConfigDir},
    {LoggerConfigFile, ConfigDir, "Logger.ini", ConfigDir},
    {DSUClientConfigFile, ConfigDir, "DSUClient.ini", ConfigDir},
    {FreeLookConfigFile, ConfigDir, "FreeLook.ini", ConfigDir},
    {RetroAchievementsConfigFile, ConfigDir, "RetroAchievements.ini", ConfigDir},

    {CoverCacheDir, CacheDir, "GameCovers/", CacheDir},
    {RedumpCacheDir, CacheDir, "Redump/", CacheDir},
    {ShaderCacheDir, CacheDir, "Shaders/", CacheDir},
    {RetroAchievementsCacheDir, CacheDir, "RetroAchievements/", CacheDir},

    {LoadTexturesDir, LoadDir, "Textures/", LoadDir},
    {RiivolutionDir, LoadDir, "Riivolution/", LoadDir},
    {DynamicInputTexturesDir, LoadDir, "DynamicInputTextures/", LoadDir},
    {GraphicModsDir, LoadDir, "GraphicMods/", LoadDir},
    {WiiBannersDir, LoadDir, "WiiBanners/", LoadDir},
    {FirmwareDir, LoadDir, "Firmware/"},
    {WiiSDSyncDir, LoadDir, "WiiSDSync/"},
    {WiiSDCardFile, LoadDir, "WiiSD.raw"},

    {DumpFramesDir, DumpDir, "Frames/", DumpDir},
    {DumpObjectsDir, DumpDir, "Objects/", DumpDir},
    {DumpAudioDir, DumpDir, "Audio/", DumpDir},
    {DumpTexturesDir, DumpDir, "Textures/", DumpDir},
    {DumpDSPDir, DumpDir, "DSP/", DumpDir},
    {DumpSSLDir, DumpDir, "SSL/", DumpDir},
    {DumpDebugDir, DumpDir, "Debug/", DumpDir},
    {DumpBranchWatchDir, DumpDebugDir, "BranchWatch/", DumpDir},
    {DumpJitBlocksDir, DumpDebugDir, "JitBlocks/", DumpDir},
    {Mem1DumpFile, DumpDir, "mem1.raw", DumpDir},
    {Mem2DumpFile, DumpDir, "mem2.raw", DumpDir},
    {AramDumpFile, DumpDir, "aram.raw", DumpDir},
    {FakeVmemDumpFile, DumpDir, "fakevmem.raw", DumpDir},

    {WiiSystemConfigDir, WiiRootDir, "shared2/sys/"},
    {WiiSysConfFile, WiiSystemConfigDir, "SYSCONF"},
    {MemoryWatcherLocationsFile, MemoryWatcherDir, "Locations.txt"},
    {MemoryWatcherFile, MemoryWatcherDir, "MemoryWatcher"},
    {GBASavesDir, GBAUserDir, "Saves/"},
    {GBABiosFile, GBAUserDir, "gba_bios.bin"},
};

struct PathTable
{
  std::mutex mutex;
  Common::EnumMap<std::string, RetroAchievementsConfigFile> paths;
};

// Built on first use, so callers during static initialization find it ready.
PathTable& GetTable()
{
  static PathTable table;
  return table;
}

void StoreAndRebuild(UserPathIndex changed, const std::string& path)
{
  auto& [mutex, paths] = GetTable();
  const std::lock_guard lock(mutex);
  paths[changed] = path;
  for (const Derivation& entry : DERIVATIONS)
  {
    // No entry follows itself, so the path just stored stays. Table order matters: a new DumpDir
    // first remakes DumpDebugDir, and the BranchWatch entry further down then builds on the new
    // value. With the root at /u/, ConfigDir becomes /u/Config/ and MainConfigFile
    // /u/Config/Corvane.ini.
    if (changed == RootDir || changed == entry.follows)
      paths[entry.index] = paths[entry.parent] + entry.name;
  }
}
}  // namespace

std::string GetUserPath(UserPathIndex index)
{
  auto& [mutex, paths] = GetTable();
  const std::lock_guard lock(mutex);
  // Copied while locked, so a later change cannot touch what the caller holds.
  return paths[index];
}

void SetUserPath(UserPathIndex index, std::string path)
{
  ReplaceBackslashesInPlace(path);
  // All trailing slashes go, then a directory gets exactly one back: /u// becomes /u/, and a file
  // path has none. Derived entries are joined by plain concatenation and rely on it.
  while (path.ends_with('/'))
    path.pop_back();
  // A path of nothing but slashes ends here too and changes nothing; ClearUserPath is the way to
  // empty an entry.
  if (path.empty())
    return;
  if (index < FirstFileIndex)
    path += '/';

  StoreAndRebuild(index, path);

  // Earlier versions kept their shaders here.
  if (index == RootDir)
    DeleteDirRecursively(path + "ShaderCache/");
}

void ClearUserPath(UserPathIndex index)
{
  // Followers are rebuilt on the emptied entry: clearing ConfigDir leaves MainConfigFile as plain
  // Corvane.ini.
  StoreAndRebuild(index, {});
}

const std::string& GetSysDirectory()
{
  // Runs once, on the first call, even with several threads; later calls return the same string.
  static const std::string directory = [] {
    std::string path = GetExeDirectory() + "/Sys/";
    LOG_INFO(COMMON, "CreateSysDirectoryPath: Setting to {}", path);
    return path;
  }();
  return directory;
}
}  // namespace File
