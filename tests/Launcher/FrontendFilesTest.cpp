/*
 * Runs the launcher's file handling against real files in a scratch folder: settings, controller
 * profile, theme, disc image and save state lists, log tail and memory card. The tests write or
 * damage files under a user and an app folder, call the launcher's functions and read back the
 * file or the result. Several first put a known file in place and then check that a refused write
 * has left it as it was.
 */
#include <gmock/gmock.h>

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/Text/Path.h"
#include "Support/ScratchFolder.h"
#include "UICommon/FrontendSettings.h"
#include "UICommon/GraphicsBackends.h"
#include "launcher/Files.h"
#include "launcher/Theme.h"

namespace Launcher
{
namespace
{
using testing::ElementsAre;
using testing::HasSubstr;

class FrontendFiles : public testing::Test
{
protected:
  Support::ScratchFolder m_scratch;
  // Initialised from m_scratch, so it has to stay declared after it.
  const Folders m_folders{m_scratch.Path("user"), m_scratch.Path("app")};
};
}  // namespace

TEST_F(FrontendFiles, EverySettingSurvivesSavingAndLoading)
{
  // The order matters: with false a missing file is an error, while the call with true leaves a
  // file of defaults behind, which is then read.
  EXPECT_THAT(LoadFrontendSettings(m_folders.user, false).error, HasSubstr("can't open "));
  EXPECT_EQ(LoadFrontendSettings(m_folders.user, true).resolution, "1920x1080");
  const std::string defaults = m_scratch.Read("user/config.ini");

  const std::string lines[] = {
      "resolution=640x528",
      "backend=OGL",
      "fullscreen=true",
      "show_fps_in_title=false",
      "msaa=8",
      "ssaa=true",
      "anisotropy=4",
      "vsync=true",
      "aspect=stretch",
      "mute=true",
      "widescreen_hack=true",
      "efb_access=false",
      "volume=0",
      "cpu_core=jit",
      "EnableCheats=true",
      "EnableMods=true",
      "controller1=SDL/0/a=b",
      "controller_layout=nintendo",
      "nickname=Zoë",
      "port=65535",
      "address=example.org",
      "buffer=20",
  };
  for (const std::string& line : lines)
  {
    // Proves that the line differs from the default; otherwise a setting that is never saved would
    // still pass.
    EXPECT_THAT(defaults, testing::Not(HasSubstr(line)));
    ASSERT_TRUE(SaveFrontendSettings(m_folders.user,
                                     ParseFrontendSettings("[Other]\r\n " + line + " \r\n")));
    // The line breaks on both sides make this match a whole line, without the spaces, the carriage
    // return and the section header that the parser was given.
    EXPECT_THAT(m_scratch.Read("user/config.ini"), HasSubstr("\n" + line + "\n"));
  }
  EXPECT_EQ(ParseFrontendSettings("backend = OpenGL").backend, "OGL");
  for (const GraphicsBackendName& backend : GetPlayerGraphicsBackends())
    EXPECT_EQ(ParseFrontendSettings("backend=" + std::string(backend.label)).backend,
              backend.setting);
  EXPECT_THAT(ParseFrontendSettings("backend=Glide").error,
              testing::StartsWith("graphics backend must be Vulkan"));
}

TEST_F(FrontendFiles, BadSettingsAreNeitherReadNorWritten)
{
  // Most values lie just past a limit: 21 where 20 is the highest, and a nickname of 31 characters
  // where 30 fit. The last case shows that comment lines count towards the line number.
  const std::pair<const char*, const char*> cases[] = {
      {"buffer=21", "netplay buffer must be auto or a value from 1 to 20"},
      {"nickname=1234567890123456789012345678901", "netplay nickname cannot exceed 30 characters"},
      {"msaa=3", "msaa must be 1, 2, 4 or 8"},
      {"volume=", "volume must be a value from 0 to 100"},
      {"vsync=maybe", "vsync must be true or false"},
      {"# a comment\nno equals sign", "line 2 is not of the form key=value"},
  };
  for (const auto& [text, error] : cases)
    EXPECT_EQ(ParseFrontendSettings(text).error, error);

  m_scratch.Write("user/config.ini", "old");
  EXPECT_FALSE(SaveFrontendSettings(m_folders.user, {.aspect = 9}));
  // Written as it stands, this nickname would end its line and add a backend setting of its own.
  EXPECT_FALSE(SaveFrontendSettings(m_folders.user, {.nickname = "a\nbackend=OGL"}));
  EXPECT_EQ(m_scratch.Read("user/config.ini"), "old");
}

TEST_F(FrontendFiles, TheProfileFollowsTheDevices)
{
  const std::vector<std::string> devices = {"SDL/0/Pad", "SDL/0/Pro Controller",
                                            std::string(KEYBOARD_DEVICE)};
  ASSERT_TRUE(WriteControllerProfile(m_folders.user, devices, ControllerLayout::Auto));
  EXPECT_EQ(ReadControllerProfileDevices(m_folders.user), devices);
  const std::string profile = m_scratch.Read("user/Config/GCPadNew.ini");
  EXPECT_THAT(profile, HasSubstr("Pad\nButtons/A = `Button S`"));
  EXPECT_THAT(profile, HasSubstr("Pro Controller\nButtons/A = `Button E`"));
  EXPECT_THAT(profile, HasSubstr("Keyboard Mouse\nButtons/A = `RETURN`"));

  // The line break would let a device name open another section of the profile, so the name is
  // refused before the file is touched.
  EXPECT_EQ(
      WriteControllerProfileFor(m_folders.user, "a\n[GCPad2]", ControllerLayout::Auto).error(),
      "select connected SDL gamepads");
  EXPECT_EQ(m_scratch.Read("user/Config/GCPadNew.ini"), profile);
}

TEST_F(FrontendFiles, TheThemeBesideTheLauncherWins)
{
  m_scratch.Write("user/theme.ini", "product=Mine");
  EXPECT_EQ(LoadTheme(m_folders).product, "Mine");

  // An empty product gives the built-in name, not the one in the user folder, so the two themes
  // are not merged. The accent is clamped and divided by 255: 300 gives 1, -5 gives 0 and 51 gives
  // 0.2. The later accent has too few numbers and is ignored, but the later empty background does
  // replace a.png.
  m_scratch.Write("app/theme.ini", "[Theme]\r\nproduct =\r\n# version=9\r\n subtitle = Sub \r\n"
                                   "accent=300,-5,51\naccent=1,2\nbackground=a.png\nbackground=\n");
  const LauncherTheme theme = LoadTheme(m_folders);
  EXPECT_EQ(theme.product, "Brassvale");
  EXPECT_EQ(theme.version, "0.1.0");
  EXPECT_EQ(theme.subtitle, "Sub");
  EXPECT_EQ(theme.background, "");
  EXPECT_THAT(theme.accent, ElementsAre(1.0f, 0.0f, 0.2f, 1.0f));
}

TEST_F(FrontendFiles, ListsHoldOnlyWhatBelongsInThem)
{
  // Only the first two are listed: the extension may be in capitals, but it must come last and
  // follow a name, and a folder named like an image is neither listed nor searched.
  for (const char* name : {"b.RVZ", "a.iso", "c.iso.bak", ".iso", "d.wbfs/e.iso"})
    m_scratch.Write(std::string("home/Documents/") + name, "");
  // The variable belongs to the whole process, so the old value is kept here and put back after
  // the scan.
  const std::string profile = Common::ReadEnvironment("USERPROFILE").value_or("");
  Common::WriteEnvironment("USERPROFILE", m_scratch.Path("home"));
  EXPECT_THAT(ScanForDiscImages(),
              ElementsAre(testing::EndsWith("a.iso"), testing::EndsWith("b.RVZ")));
  Common::WriteEnvironment("USERPROFILE", profile);

  // Read once, so that a.sav and b.sav get exactly the same time and their names decide the order.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& [name, age] :
       {std::pair{"old.sav", 2}, {"b.sav", 1}, {"a.sav", 1}, {"x.tmp", 0}})
  {
    const std::string path = m_scratch.Write(std::string("states/") + name, "");
    std::filesystem::last_write_time(StringToPath(path), now - std::chrono::hours(age));
  }
  std::vector<std::string> labels;
  // labels is empty for the first file alone, so just the newest one is marked as the latest.
  for (const SaveStateFile& file : ListSaveStateFiles(m_scratch.Path("states")))
    labels.push_back(SaveStateLabel(file, labels.empty()));
  EXPECT_THAT(labels, ElementsAre("Latest - a.sav", "b.sav", "old.sav"));
}

TEST_F(FrontendFiles, TheLogsTailHoldsTheVideoLine)
{
  const std::string path = m_scratch.Write("log", "[video] old\r\nx [video] new\r\nlast");
  // The tail ends in a line break even where the file does not, and the carriage returns are gone.
  EXPECT_EQ(ReadLogTail(path, 2), "x [video] new\nlast\n");
  EXPECT_EQ(FindVideoLine(ReadLogTail(path, 2)), "[video] new");
  EXPECT_EQ(FindVideoLine(ReadLogTail(m_scratch.Path("missing"), 2)), "");
}

TEST_F(FrontendFiles, TheCardIsBackedUpAndAFailedImportKeepsTheOldSave)
{
  // With no card there is nothing to back up, which gives an empty path.
  EXPECT_EQ(BackupMemoryCard(m_folders), "");
  ASSERT_TRUE(ImportSave(m_folders, m_scratch.Write("in/save.gci", "first")));
  std::string copy;
  File::ReadFileToString(JoinPath(BackupMemoryCard(m_folders), "save.gci"), copy);
  EXPECT_EQ(copy, "first");

  EXPECT_FALSE(ImportSave(m_folders, m_scratch.Path("missing/save.gci")));
  EXPECT_EQ(m_scratch.Read("user/GC/USA/Card A/save.gci"), "first");

  // A copy that cannot be written: the old save stays whole, and the card holds no other save.
  m_scratch.Write("user/GC/USA/Card A/save.gci.xxx/in the way", "");
  EXPECT_FALSE(ImportSave(m_folders, m_scratch.Write("in/save.gci", "unwritten")));
  EXPECT_EQ(m_scratch.Read("user/GC/USA/Card A/save.gci"), "first");
  EXPECT_THAT(Common::DoFileSearch({m_folders.MemoryCard()}, {".gci"}),
              testing::ElementsAre(testing::EndsWith("/save.gci")));
  // With the obstacle gone the same import succeeds, so it was the folder that made the earlier
  // one fail.
  File::DeleteDirRecursively(m_scratch.Path("user/GC/USA/Card A/save.gci.xxx"));

  EXPECT_TRUE(ImportSave(m_folders, m_scratch.Write("in/save.gci", "second")));
  EXPECT_EQ(m_scratch.Read("user/GC/USA/Card A/save.gci"), "second");
}
}  // namespace Launcher
