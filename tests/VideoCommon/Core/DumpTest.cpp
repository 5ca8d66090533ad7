#include <gmock/gmock.h>

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Text/Path.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/PlaybackSettings.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/Present/FrameDumper.h"
#include "VideoCommon/Textures/TextureDumper.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoFixture.h"

namespace
{
using testing::Each;
using testing::ElementsAre;

constexpr u32 OPAQUE_ALPHA = 0xFF00'0000;

class Dumps : public VideoTest
{
protected:
  void SetUp() override
  {
    StartWithWindow();
    File::CreateFullPath(File::GetUserPath(UserPathIndex::DumpFramesDir));
  }

  static void PresentFrame(u32 color, const Common::Rect& target = {0, 0, 4, 2})
  {
    const MemoryTexture texture({8, 8}, color);
    g_frame_dumper->CaptureFrame(&texture, {2, 2, 6, 4}, target);
    EndFrame();
  }

  static Picture ReadFrame(int number)
  {
    return ReadPicture(
        fmt::format("{}framedump_{}.png", File::GetUserPath(UserPathIndex::DumpFramesDir), number));
  }

  // Relative to the user folder.
  std::vector<std::string> ListPictures() const
  {
    const std::string root = m_folder.Path();
    std::vector<std::string> paths = Common::DoFileSearch({root}, {".png"}, true);
    for (std::string& path : paths)
      path.erase(0, root.size());
    return paths;
  }
};

TEST_F(Dumps, AScreenshotIsOneOpaqueFile)
{
  const std::string path = m_folder.Path() + "shot.png";
  EXPECT_FALSE(g_frame_dumper->IsFrameDumping());
  g_frame_dumper->RequestScreenshot(path);
  EXPECT_TRUE(g_frame_dumper->IsFrameDumping());
  PresentFrame(0x123456);
  PresentFrame(0x654321);
  g_frame_dumper->StopFrameDumping();

  EXPECT_THAT(ReadPicture(path).pixels, testing::AllOf(testing::SizeIs(8), Each(0xFF123456)));
  EXPECT_THAT(ListPictures(), ElementsAre("shot.png"));
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre("Screenshot saved to " + path));
  EXPECT_FALSE(g_frame_dumper->IsFrameDumping());
}

TEST_F(Dumps, EveryFrameIsWrittenOnceAndInOrder)
{
  SetVolatileSetting(Config::Movie::DumpFrames, true);
  for (u32 frame = 1; frame <= 5; ++frame)
  {
    PresentFrame(frame);
    EndFrame();
  }
  PresentFrame(0, {0, 0, 12, 8});
  Stop();

  for (u32 frame = 1; frame <= 5; ++frame)
    EXPECT_EQ(ReadFrame(frame).pixels, std::vector<u32>(8, OPAQUE_ALPHA | frame));
  EXPECT_EQ(ReadFrame(6).width, 12u);
  EXPECT_EQ(ListPictures().size(), 6u);
}

TEST_F(Dumps, RefusingToOverwriteEndsTheDump)
{
  m_folder.Write("Dump/Frames/framedump_1.png", "precious");
  Support::AlertCapture alerts(false);
  SetVolatileSetting(Config::Movie::DumpFrames, true);
  PresentFrame(1);
  PresentFrame(2);
  g_frame_dumper->StopFrameDumping();

  EXPECT_EQ(alerts.Texts().size(), 1u);
  EXPECT_FALSE(GetSetting(Config::Movie::DumpFrames));
  EXPECT_EQ(ReadFrame(1).width, 0u);
  EXPECT_EQ(ListPictures().size(), 1u);
}

TEST_F(Dumps, TexturesAreWrittenOnceIntoTheGamesFolder)
{
  ConfigManager::GetInstance().SetRunningGameFromID("../A:B");
  m_folder.Write("Dump/Textures/.._A_B/sorted/old.png", "");
  const MemoryTexture first({100, 30, 6}, 1), second({100, 30, 6}, 2);

  TextureDumper dumper;
  dumper.DumpTexture(first, "old", 0, false);
  dumper.DumpTexture(first, "new", 0, false);
  dumper.DumpTexture(second, "new", 0, false);
  dumper.DumpTexture(first, "new", 5, true);

  ASSERT_THAT(ListPictures(),
              ElementsAre("Dump/Textures/.._A_B/new.png", "Dump/Textures/.._A_B/new_arb_mip5.png",
                          "Dump/Textures/.._A_B/sorted/old.png"));
  const std::string root = m_folder.Path();
  EXPECT_EQ(ReadPicture(root + ListPictures()[0]).pixels, std::vector<u32>(100 * 30, 1));
  EXPECT_EQ(ReadPicture(root + ListPictures()[1]).pixels.size(), 3u);
}

TEST(GameFolders, AGameIdIsOnePartOfAPath)
{
  const std::pair<const char*, const char*> cases[] = {
      {"GBVE01", "GBVE01"}, {"a/b\\c:d", "a_b_c_d"}, {"..", "_"},    {".", "_"},
      {"...", "..."},       {"x\ty\x7F", "x_y_"},    {"..a", "..a"}, {"", ""},
  };
  for (const auto& [id, folder] : cases)
    EXPECT_EQ(ToPathComponent(id), folder) << id;
}
}  // namespace
