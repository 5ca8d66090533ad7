/*
 * Checks the round trip between the host's sync folder and the SD card image. PrepareSDCard packs
 * the folder into the image before a run, and PutAwaySDCard unpacks the image over the folder
 * afterwards. No guest runs here: the tests change the host folder between the two calls, so the
 * final read tells whether the image was unpacked.
 */
#include <string>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/IOS/SDCardFolder.h"
#include "WiiFilesFixture.h"

namespace
{
class SDCardFolder : public WiiFiles
{
protected:
  SDCardFolder()
  {
    SetBaseSetting(Config::Core::WiiSDCardEnableFolderSync, true);
    SetBaseSetting(Config::Core::WiiSDCardFilesize, u64(40) << 20);
  }

  static std::string Folder() { return File::GetUserPath(UserPathIndex::WiiSDSyncDir); }
  static std::string Image() { return File::GetUserPath(UserPathIndex::WiiSDCardFile); }
};
}  // namespace

TEST_F(SDCardFolder, ARunPacksTheFolderAndUnpacksWhatTheGuestLeft)
{
  user.Write("Load/WiiSDSync/save.bin", "before the run");
  IOS::HLE::PrepareSDCard();
  ASSERT_TRUE(File::Exists(Image()));
  // With the host copy gone, only the image can bring the file back.
  File::Delete(Folder() + "save.bin");
  IOS::HLE::PutAwaySDCard();
  EXPECT_EQ(user.Read("Load/WiiSDSync/save.bin"), "before the run");
}

TEST_F(SDCardFolder, AFolderThatCouldNotBePackedIsNotReplacedAfterTheRun)
{
  user.Write("Load/WiiSDSync/save.bin", "from the first run");
  IOS::HLE::PrepareSDCard();
  IOS::HLE::PutAwaySDCard();

  // The player changes the folder, and adds a file too large for FAT: the pack fails, and the
  // first run's image is all there is.
  user.Write("Load/WiiSDSync/save.bin", "edited by the player");
  // 4 << 30 is 4294967296 bytes, one more than a FAT32 file can hold.
  File::IOFile(Folder() + "huge.bin", "wb").Resize(4ull << 30);
  IOS::HLE::PrepareSDCard();
  File::Delete(Folder() + "huge.bin");
  IOS::HLE::PutAwaySDCard();
  EXPECT_EQ(user.Read("Load/WiiSDSync/save.bin"), "edited by the player");
}
