// Where the user's files live. Every path is derived from one root folder, and single entries can
// then be redirected.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

enum class UserPathIndex : u32
{
  RootDir,
  GCUserDir,
  WiiRootDir,
  TriforceUserDir,
  SessionWiiRootDir,
  ConfigDir,
  GameSettingsDir,
  MapsDir = 8,
  CacheDir,
  CoverCacheDir,
  RedumpCacheDir,
  ShaderCacheDir,
  RetroAchievementsCacheDir,
  ShadersDir,
  StateSavesDir,
  ScreenShotsDir,
  LoadTexturesDir,
  RiivolutionDir,
  DumpDir,
  DumpFramesDir,
  DumpObjectsDir,
  DumpAudioDir,
  DumpTexturesDir,
  DumpDSPDir,
  DumpSSLDir,
  DumpDebugDir,
  DumpBranchWatchDir,
  DumpJitBlocksDir,
  LoadDir,
  LogsDir,
  ThemesDir,
  StylesDir,
  PipesDir,
  MemoryWatcherDir,
  WFSRootDir,
  BackupDir,
  ResourcePacksDir,
  DynamicInputTexturesDir,
  GraphicModsDir,
  FirmwareDir,
  GBAUserDir,
  GBASavesDir,
  WiiSDSyncDir,
  WiiSystemConfigDir,
  SavedAssemblyDir = 49,
  WiiBannersDir,

  FirstFileIndex,
  MainConfigFile = FirstFileIndex,
  GCPadConfigFile,
  WiimoteConfigFile,
  GCKeyboardConfigFile,
  GraphicsConfigFile,
  LoggerConfigFile,
  MainLogFile,
  Mem1DumpFile,
  Mem2DumpFile,
  AramDumpFile,
  FakeVmemDumpFile,
  GCSramFile,
  MemoryWatcherLocationsFile,
  MemoryWatcherFile,
  WiiSDCardFile,
  WiiSysConfFile,
  DSUClientConfigFile,
  FreeLookConfigFile,
  GBABiosFile,
  RetroAchievementsConfigFile,
};
static_assert(u32(UserPathIndex::RetroAchievementsConfigFile) == 70);

namespace File
{
// Paths use forward slashes, and those of folders end with one. An entry never set is empty.
std::string GetUserPath(UserPathIndex index);

// Also derives anew the entries that follow this one. An empty path is ignored.
void SetUserPath(UserPathIndex index, std::string path);
// Empties an entry that nothing derives, such as the session's Wii root, so that it reads as never
// set again.
void ClearUserPath(UserPathIndex index);

// The read-only data beside the executable, with a final slash.
const std::string& GetSysDirectory();
}  // namespace File
