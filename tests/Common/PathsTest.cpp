#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/NandPaths.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Support/BuildPaths.h"
#include "Support/ScratchFolder.h"

using enum UserPathIndex;
using File::GetUserPath;
using File::SetUserPath;

namespace
{
TEST(UserPaths, EveryEntryGetsItsOwnPlaceBelowTheRoot)
{
  const Support::ScratchUserFolder user;
  const std::set<u32> not_derived = {u32(SessionWiiRootDir), 7, 45, 46, 47, 48};
  std::set<std::string> seen;
  for (u32 i = 0; i <= u32(RetroAchievementsConfigFile); ++i)
  {
    const std::string path = GetUserPath(UserPathIndex(i));
    if (not_derived.contains(i))
      continue;
    EXPECT_TRUE(path.starts_with(user.Path())) << i;
    EXPECT_EQ(path.ends_with('/'), UserPathIndex(i) < FirstFileIndex) << i;
    EXPECT_TRUE(seen.insert(path).second) << i;
  }
  EXPECT_EQ(GetUserPath(WiiSysConfFile), user.Path("Wii/shared2/sys/SYSCONF"));
}

TEST(UserPaths, OnlySomeEntriesFollowARedirection)
{
  const Support::ScratchUserFolder user;
  SetUserPath(LoadDir, "D:\\Mods\\//");
  SetUserPath(DumpDir, "/dump");
  SetUserPath(DumpDebugDir, "/debug");
  SetUserPath(MainConfigFile, "/main.ini/");
  SetUserPath(LogsDir, "//");

  const std::pair<UserPathIndex, std::string> expected[] = {
      {LoadTexturesDir, "D:/Mods/Textures/"},       {FirmwareDir, user.Path("Load/Firmware/")},
      {DumpJitBlocksDir, "/dump/Debug/JitBlocks/"}, {MainConfigFile, "/main.ini"},
      {MainLogFile, user.Path("Logs/corvane.log")},
  };
  for (const auto& [index, path] : expected)
    EXPECT_EQ(GetUserPath(index), path);

  user.Write("ShaderCache/stale", "");
  SetUserPath(RootDir, user.Path());
  EXPECT_EQ(GetUserPath(LoadTexturesDir), user.Path("Load/Textures/"));
  EXPECT_FALSE(File::Exists(user.Path("ShaderCache")));
}

TEST(UserPaths, ReadersSeeWholePathsWhileTheyAreRedirected)
{
  const Support::ScratchUserFolder user;
  const std::string folders[] = {"/short/", "/" + std::string(200, 'x') + "/"};
  SetUserPath(DumpDir, folders[0]);
  const std::jthread writer([&] {
    for (size_t i = 0; i < 2000; ++i)
      SetUserPath(DumpDir, folders[i % 2]);
  });
  for (int i = 0; i < 2000; ++i)
  {
    ASSERT_THAT(GetUserPath(DumpFramesDir),
                testing::AnyOf(folders[0] + "Frames/", folders[1] + "Frames/"));
  }
}

TEST(UserPaths, SysLiesBesideTheExecutable)
{
  EXPECT_EQ(WithForwardSlashes(File::GetSysDirectory()), Support::BuildPath("bin/Sys/"));
}

TEST(NandPaths, AreBuiltWithOrWithoutAHostRoot)
{
  const Support::ScratchUserFolder user;
  EXPECT_EQ(NandTicketFile(1), "/ticket/00000000/00000001.tik");
  EXPECT_EQ(NandTitleMetadataFile(0x00010000'ABCDEF01, NandRoot::Configured),
            user.Path("Wii/title/00010000/abcdef01/content/title.tmd"));
  EXPECT_EQ(NandRootPath(NandRoot::Banners), user.Path("Load/WiiBanners"));
}

TEST(NandPaths, EscapingIsReversible)
{
  const std::pair<const char*, const char*> cases[] = {
      {"title.tmd", "title.tmd"},
      {"..", "__2e____2e__"},
      {"", ""},
      {"a?b*c", "a__3f__b__2a__c"},
      {"___", "__5f____5f___"},
      {"\t\x7F\\é", "__09____7f____5c__é"},
      {"_:", "___3a__"},
      {"__2e__", "__5f____5f__2e__5f____5f__"},
  };
  for (const auto& [name, escaped] : cases)
  {
    EXPECT_EQ(EscapeNandFileName(name), escaped);
    EXPECT_EQ(UnescapeNandFileName(escaped), name);
  }
  EXPECT_EQ(EscapeNandPath("/tmp/../a:b/"), "/tmp/__2e____2e__/a__3a__b");
  EXPECT_EQ(UnescapeNandFileName("__2E____a_____zz__"), ".\n__zz__");
}
}  // namespace
