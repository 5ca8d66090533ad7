/*
 * Tests the SYSCONF settings file at three levels: SysConf parsing and serializing entries, the
 * backup and restore of the Bluetooth pairings in BT.DINF, and the SysConfFile that the settings
 * use on the configured NAND. The fixture gives each test a scratch user folder with its own host
 * file system, so files written through SysConf can be read back raw, damaged and opened again. A
 * backup file must survive until the pairings it holds are saved in a SYSCONF.
 */
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Swap.h"
#include "Common/UserPaths.h"
#include "Core/ConfigLoaders/SysConfFile.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/SysConf.h"
#include "Core/IOS/USB/Bluetooth/BTInfoSection.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace IOS::HLE;
using Type = SysConf::Entry::Type;

namespace
{
constexpr std::string_view SYSCONF_PATH = "/shared2/sys/SYSCONF";

class SysConfFileTest : public testing::Test
{
protected:
  std::unique_ptr<SysConf> Open() { return std::make_unique<SysConf>(fs); }
  // The result is dereferenced unchecked, so a SYSCONF must have been written before this is
  // called.
  std::vector<u8> Image() { return *FS::ReadWholeFile(*fs, 0, 0, SYSCONF_PATH); }
  void WriteImage(std::span<const u8> image)
  {
    ASSERT_EQ(FS::WriteWholeFile(*fs, 0, 0, SYSCONF_PATH, image), FS::ResultCode::Success);
  }
  std::string BackupPath() const
  {
    return File::GetUserPath(UserPathIndex::ConfigDir) + "btdinf.bak";
  }

  // The order of these members matters: the scratch folder has to exist before fs takes its path
  // from it, and before the config folder is created in it. They are destroyed in reverse, so the
  // folder goes last.
  Support::ScratchUserFolder user;
  std::shared_ptr<FS::FileSystem> fs = std::make_shared<FS::HostFileSystem>(user.Path("nand"));
  // Kept for its initializer, which creates the folder that the backup file is written to.
  bool has_config_folder = File::CreateDirs(File::GetUserPath(UserPathIndex::ConfigDir));
};
}  // namespace

TEST_F(SysConfFileTest, EntriesOfEveryTypeKeepTheirOrderAndBytesThroughTheFile)
{
  {
    // Nothing here calls Save: the file is written when sysconf goes out of scope, so the block
    // must end before Image() reads it.
    const auto sysconf = Open();
    EXPECT_TRUE(sysconf->GetEntries().empty()) << "a missing file starts empty";
    sysconf->GetOrAddEntry("BT.DINF", Type::BigArray).bytes.assign(1121, 0x5A);
    sysconf->GetOrAddEntry("IPL.NIK", Type::SmallArray).bytes = {1, 2, 3};
    sysconf->GetOrAddEntry("IPL.AR", Type::Byte).bytes = {1};
    sysconf->GetOrAddEntry("IPL.CB", Type::Short).bytes = {0x12, 0x34};
    sysconf->GetOrAddEntry("BT.SENS", Type::Long).bytes = {0, 0, 0, 3};
    sysconf->GetOrAddEntry("IPL.CD2", Type::LongLong);
    sysconf->GetOrAddEntry("IPL.E60", Type::Bool).bytes = {1};
    // The Byte asked for is ignored because IPL.CD2 exists as a LongLong. Its 8 bytes were there
    // from the start, as no bytes were assigned to it above.
    EXPECT_EQ(sysconf->GetOrAddEntry("IPL.CD2", Type::Byte).bytes.size(), 8u)
        << "an existing entry keeps its type";
  }
  const std::vector<u8> image = Image();
  ASSERT_EQ(image.size(), SysConf::FILE_SIZE);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "SCv0");
  EXPECT_EQ(std::string(image.end() - 4, image.end()), "SCed");
  // The number of entries follows the four magic bytes as a big-endian 16-bit value.
  EXPECT_EQ(Common::ReadBigEndian<u16>(&image[4]), 7u);

  const auto sysconf = Open();
  const std::vector<SysConf::Entry>& entries = sysconf->GetEntries();
  ASSERT_EQ(entries.size(), 7u);
  const std::pair<const char*, size_t> expected[] = {
      {"BT.DINF", 1121}, {"IPL.NIK", 3}, {"IPL.AR", 1}, {"IPL.CB", 2},
      {"BT.SENS", 4},    {"IPL.CD2", 8}, {"IPL.E60", 1}};
  for (size_t i = 0; i < entries.size(); ++i)
  {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].bytes.size(), expected[i].second) << expected[i].first;
    // The entries were added in the order of the type values, which start at 1: entry 0 is a
    // BigArray with type 1, entry 6 a Bool with type 7.
    EXPECT_EQ(entries[i].type, Type(i + 1));
  }
  EXPECT_EQ(sysconf->GetEntry("IPL.CB")->bytes, (std::vector<u8>{0x12, 0x34}));
  EXPECT_EQ(sysconf->GetEntry("BT.DINF")->bytes[1120], 0x5A);
  EXPECT_EQ(sysconf->GetEntry("IPL.cb"), nullptr) << "names match byte for byte";
}

TEST_F(SysConfFileTest, DamagedFilesStartEmpty)
{
  {
    const auto sysconf = Open();
    sysconf->GetOrAddEntry("IPL.AR", Type::Byte);
    sysconf->GetOrAddEntry("IPL.NIK", Type::SmallArray).bytes = {1, 2};
  }
  const std::vector<u8> good = Image();
  // The table of 16-bit entry offsets starts at byte 6, after the magic (4 bytes) and the count
  // (2).
  const auto first_entry = Common::ReadBigEndian<u16>(&good[6]);
  // One byte to overwrite in an otherwise good image, so that a refusal can have only that cause.
  struct Damage
  {
    const char* name;
    size_t offset;
    u8 value;
  };
  // The count becomes 0x7F02, or 32514 entries, as only its high byte changes. For the last case,
  // the first entry takes 8 bytes: one for its type, six for "IPL.AR" and one of data. The second
  // then has a type byte and the seven letters of "IPL.NIK" before its length, which is what 8 + 1
  // + 7 reaches.
  const Damage cases[] = {
      {"header", 0, 'X'},
      {"footer", SysConf::FILE_SIZE - 1, 'X'},
      {"count beyond the file", 4, 0x7F},
      {"entry offset outside the file", 6, 0xFF},
      {"type 0", first_entry, 0x00},
      {"array running past its end", size_t(first_entry) + 8 + 1 + 7, 0xFF},
  };
  for (const Damage& damage : cases)
  {
    std::vector<u8> image = good;
    image[damage.offset] = damage.value;
    EXPECT_FALSE(SysConf::Parse(image)) << damage.name;
  }
  EXPECT_FALSE(SysConf::Parse(std::span(good).first(100))) << "short";
  // The undamaged image must parse, or the refusals above would prove nothing.
  ASSERT_TRUE(SysConf::Parse(good));

  std::vector<u8> damaged = good;
  damaged[0] = 'X';
  WriteImage(damaged);
  EXPECT_TRUE(Open()->GetEntries().empty());
}

TEST_F(SysConfFileTest, EntriesThatDoNotFitAreNotSaved)
{
  const auto sysconf = Open();
  // The data alone fill the whole file size, which leaves no room for the header, the offsets and
  // the footer.
  sysconf->GetOrAddEntry("A", Type::BigArray).bytes.assign(SysConf::FILE_SIZE, 0);
  EXPECT_FALSE(sysconf->Save());
  // Shrinking the array takes away the first obstacle, so the name alone makes Serialize fail.
  sysconf->GetEntry("A")->bytes.resize(16);
  sysconf->GetOrAddEntry(std::string(SysConf::MAX_NAME_LENGTH + 1, 'N'), Type::Byte);
  EXPECT_FALSE(sysconf->Serialize()) << "a name longer than 32 bytes";
}

TEST_F(SysConfFileTest, TheBackupOfThePairingsIsTakenOnceAndOnlyWhole)
{
  auto sysconf = Open();
  BackUpBTInfoSection(*sysconf);
  EXPECT_FALSE(File::Exists(BackupPath())) << "nothing to back up";
  // The entry now exists but holds no bytes, which must count as nothing to back up.
  sysconf->GetOrAddEntry("BT.DINF", Type::BigArray);
  BackUpBTInfoSection(*sysconf);
  EXPECT_FALSE(File::Exists(BackupPath())) << "an empty backup could never be restored";

  sysconf->GetOrAddEntry("BT.DINF", Type::BigArray).bytes.assign(BT_DINF_SIZE, 0x11);
  BackUpBTInfoSection(*sysconf);
  // A different pattern, so that a second backup written over the first would show.
  sysconf->GetEntry("BT.DINF")->bytes.assign(BT_DINF_SIZE, 0x22);
  BackUpBTInfoSection(*sysconf);
  std::string backup;
  ASSERT_TRUE(File::ReadFileToString(BackupPath(), backup));
  EXPECT_EQ(backup, std::string(BT_DINF_SIZE, 0x11)) << "an existing backup stays";

  EXPECT_TRUE(RestoreBTInfoSection(*sysconf));
  EXPECT_EQ(sysconf->GetEntry("BT.DINF")->bytes, std::vector<u8>(BT_DINF_SIZE, 0x11));
  EXPECT_TRUE(File::Exists(BackupPath())) << "kept until the SYSCONF is saved";
  RemoveBTInfoBackup();
  EXPECT_FALSE(RestoreBTInfoSection(*sysconf));
  EXPECT_EQ(sysconf->GetEntry("BT.DINF")->bytes[0], 0x11) << "without a backup nothing changes";
}

TEST_F(SysConfFileTest, AShortBackupChangesNothingAndIsKept)
{
  const auto sysconf = Open();
  sysconf->GetOrAddEntry("BT.DINF", Type::BigArray).bytes.assign(BT_DINF_SIZE, 0x33);
  ASSERT_TRUE(File::WriteStringToFile(BackupPath(), std::string(100, 0x44)));
  // The capture has to be in place before the restore logs its failure.
  Support::LogCapture log;
  EXPECT_FALSE(RestoreBTInfoSection(*sysconf));
  EXPECT_TRUE(log.Contains("Failed to read backed up BT.DINF section"));
  EXPECT_EQ(sysconf->GetEntry("BT.DINF")->bytes, std::vector<u8>(BT_DINF_SIZE, 0x33));
  EXPECT_TRUE(File::Exists(BackupPath()));
}

TEST_F(SysConfFileTest, AMissingEntryIsRestoredWhole)
{
  const auto sysconf = Open();
  ASSERT_TRUE(File::WriteStringToFile(BackupPath(), std::string(BT_DINF_SIZE, 0x55)));
  // No BT.DINF entry was added, so the restore has to create it and give it its full size.
  EXPECT_TRUE(RestoreBTInfoSection(*sysconf));
  EXPECT_EQ(sysconf->GetEntry("BT.DINF")->bytes, std::vector<u8>(BT_DINF_SIZE, 0x55));
}

TEST_F(SysConfFileTest, TheSettingsSeeTheConfiguredNandAndSaveThePairingsBack)
{
  ASSERT_TRUE(File::WriteStringToFile(BackupPath(), std::string(BT_DINF_SIZE, 0x66)));
  {
    // The test never calls RestoreBTInfoSection: opening and saving the settings' file has to
    // bring the backup into the SYSCONF and then delete it.
    const std::unique_ptr<SysConfFile> file = OpenSysConfOnNand();
    EXPECT_EQ(file->GetEntry("IPL.AR"), nullptr);
    file->GetOrAddEntry("IPL.AR", SysConfFile::EntryType::Byte)[0] = 1;
    file->Save();
  }
  EXPECT_FALSE(File::Exists(BackupPath()));

  // A new kernel reads the result from the configured NAND, which shows that the settings and the
  // emulated system use the same file. The fixture's fs takes no part here.
  Kernel kernel;
  const SysConf sysconf(kernel.GetFS());
  EXPECT_EQ(sysconf.GetEntry("IPL.AR")->bytes, std::vector<u8>{1});
  EXPECT_EQ(sysconf.GetEntry("BT.DINF")->bytes, std::vector<u8>(BT_DINF_SIZE, 0x66));
  EXPECT_TRUE(File::IsFile(File::GetUserPath(UserPathIndex::WiiRootDir) + "shared2/sys/SYSCONF"));
}

TEST_F(SysConfFileTest, APairingsBackupOutlivesASysConfThatCouldNotBeSaved)
{
  ASSERT_TRUE(File::WriteStringToFile(BackupPath(), std::string(BT_DINF_SIZE, 0x77)));
  // A folder where the SYSCONF should be: nothing can be written there.
  ASSERT_TRUE(
      File::CreateDirs(File::GetUserPath(UserPathIndex::WiiRootDir) + "shared2/sys/SYSCONF"));
  {
    Support::LogCapture log;
    // The save fails on the folder in the file's place. The backup may be removed only after a
    // successful save, so it has to be intact afterwards.
    OpenSysConfOnNand()->Save();
    EXPECT_TRUE(log.Contains("Failed to save SYSCONF"));
  }
  std::string backup;
  ASSERT_TRUE(File::ReadFileToString(BackupPath(), backup));
  EXPECT_EQ(backup, std::string(BT_DINF_SIZE, 0x77)) << "the only copy of the pairings";
}
