/*
 * Runs the file, settings, symbol map, time, thread and memory helpers against things a POSIX host
 * offers: symbolic links, pipes, device files, a second volume and signals. The Posix fixture
 * gives its tests a scratch folder in which they plant such entries before calling the helper.
 * They then check both the reported result and that files which had to survive still hold their
 * text. The death tests stand apart from the fixture and expect a child process to be killed.
 */
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>

#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/Image.h"
#include "Common/IniDocument.h"
#include "Common/MemoryUtil.h"
#include "Common/ScopeGuard.h"
#include "Common/Threading/Thread.h"
#include "Common/Timer.h"
#include "Common/X64/JitSymbolMap.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace
{
class Posix : public testing::Test, protected Support::ScratchFolder
{
};

TEST_F(Posix, AFullDiskIsAFailureAndLosesNothing)
{
  const std::string path = Write("settings.ini", "precious");
  // The link sends the temporary file to a device on which writes fail for lack of space. The save
  // must then leave the old settings alone and remove the temporary entry.
  fs::create_symlink("/dev/full", File::TempPathForAtomicWrite(path));
  IniDocument ini;
  ini.GetOrCreateSection("A")->Set("k", "v");
  EXPECT_FALSE(ini.Save(path));
  EXPECT_EQ(Read("settings.ini"), "precious");
  EXPECT_TRUE(File::IsMissing(File::TempPathForAtomicWrite(path)));

  const u8 pixel[3] = {};
  EXPECT_FALSE(SavePNG("/dev/full", pixel, PixelByteFormat::RGB, 1, 1, 3));
  EXPECT_FALSE(File::WriteStringToFile("/dev/full", "x"));
}

TEST_F(Posix, LinksAreDeletedThemselvesAndNotFollowed)
{
  Write("outside/file", "kept");
  Write("tree/file", "");
  fs::create_symlink("nowhere", Path("dangling"));
  fs::create_symlink("circle", Path("circle"));
  // This link leads back to the folder that holds the tree. Following it would make a scan go
  // round in circles and a deletion reach the file outside.
  fs::create_directory_symlink(Path(), Path("tree/up"));

  // The two entries are the file and the link, which is counted but not entered.
  EXPECT_EQ(File::ScanDirectoryTree(Path("tree"), true).size, 2u);
  EXPECT_TRUE(File::Delete(Path("dangling")));
  EXPECT_TRUE(File::IsMissing(Path("dangling")));
  // A link to itself cannot be resolved, which is an error and not the same as a file that is
  // already gone.
  EXPECT_FALSE(File::Delete(Path("circle/unreachable")));
  // With a trailing slash the system would resolve the link to its target, so the slash must not
  // carry the deletion into the scratch folder.
  EXPECT_TRUE(File::DeleteDirRecursively(Path("tree/up/")));
  EXPECT_EQ(Read("outside/file"), "kept");
}

TEST_F(Posix, TheSymbolMapIsNotWrittenThroughAPlantedLink)
{
  const Support::ScratchFolder shared;
  // The map's name follows from the process id, so the link can be in place before Init looks for
  // it.
  fs::create_symlink(shared.Write("precious", "kept"),
                     shared.Path("perf-" + std::to_string(getpid()) + ".map"));
  JitSymbolMap::Init(shared.Path());
  EXPECT_FALSE(JitSymbolMap::IsEnabled());
  EXPECT_EQ(shared.Read("precious"), "kept");
}

TEST_F(Posix, SettingsAreReadFromRegularFilesOnly)
{
  const std::string pipe = Path("pipe.ini");
  // Opening a pipe for reading normally blocks until someone opens it for writing, and the device
  // linked below never comes to an end.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string endless = Path("endless.ini");
  fs::create_symlink("/dev/zero", endless);
  const std::string linked = Path("linked.ini");
  fs::create_symlink(Write("real.ini", "[A]\nk = v\n"), linked);

  IniDocument ini;
  EXPECT_FALSE(ini.Load(pipe)) << "and does not wait for a writer";
  EXPECT_FALSE(ini.Load(endless));
  ASSERT_TRUE(ini.Load(linked));
  EXPECT_EQ(*ini.GetSection("A")->Find("k"), "v");
}

TEST_F(Posix, RenamingCrossesVolumes)
{
  // This is usually a memory file system of its own, where a plain rename from the scratch folder
  // fails and the content has to be copied.
  const std::string other = "/dev/shm/" + fs::path(Path()).parent_path().filename().string();
  const Common::ScopeGuard clean_up([&] { File::DeleteDirRecursively(other); });
  Write("tree/sub/file", "moved");

  // The folder "new" does not exist yet, so the move also has to create the parent of its target.
  EXPECT_TRUE(File::MoveWithOverwrite(Path("tree"), other + "/new/tree"));
  EXPECT_FALSE(File::Exists(Path("tree")));
  EXPECT_TRUE(File::Rename(other + "/new/tree/sub/file", Write("back", "old")));
  EXPECT_EQ(Read("back"), "moved");
  EXPECT_FALSE(File::Exists(other + "/new/tree/sub/file"));
}

TEST_F(Posix, LocalTimeHasTheZonesOffset)
{
  // The value is copied into a string because setenv may replace the text that getenv points to.
  const std::optional<std::string> previous =
      getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
  // POSIX counts zones westward, so the minus sign means 5:30 hours ahead of UTC, or 19800
  // seconds.
  setenv("TZ", "TEST-5:30", true);
  tzset();
  EXPECT_NEAR(Common::Timer::LocalTimeSeconds() - std::time(nullptr), 5.5 * 3600, 60);
  previous ? setenv("TZ", previous->c_str(), true) : unsetenv("TZ");
  tzset();
}

TEST_F(Posix, LongThreadNamesAreCut)
{
  // Linux keeps at most 15 characters and a terminating zero, so the name ends after "flush".
  char name[16] = {};
  std::jthread([&] {
    SetCurrentThreadName("Memcard A flushing thread");
    pthread_getname_np(pthread_self(), name, sizeof(name));
  }).join();
  EXPECT_STREQ(name, "Memcard A flush");
}

TEST(PosixDeathTest, FatalAlertsAndProtectedPagesEndTheProcess)
{
  const Support::AlertCapture answer_no(false);
  EXPECT_EXIT(ASSERT(false), testing::KilledBySignal(SIGTRAP), "");
  // The comma expression runs in the child process, so the abort setting does not leak into this
  // one.
  EXPECT_EXIT((Common::SetAbortOnPanicAlert(true), ALERT_WARNING("panic")),
              testing::KilledBySignal(SIGABRT), "");

  const UniquePages pages = MakeUniquePages(1);
  ASSERT_TRUE(WriteProtectMemory(pages.get(), 1));
  // Going through volatile keeps the compiler from dropping a store whose result is never read.
  EXPECT_DEATH(*static_cast<volatile u8*>(pages.get()) = 1, "");
}
}  // namespace
