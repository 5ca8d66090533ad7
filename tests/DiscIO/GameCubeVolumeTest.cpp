/*
 * Checks what GameCube volumes report about intact, changed and damaged images: header fields,
 * banner, file table, sync hash and the blocks a scrubber may drop. Tests open a fixture directly,
 * or alter bytes in a copy, write it with Store and open that. A damaged file table is expected to
 * show as a null GetFileSystem result, while the volume itself still opens.
 */
#include "Common/Config/Config.h"
#include "Core/Config/BootSettings.h"
#include "DiscIO/DiscFixtures.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/DiscScrubber.h"
#include "Support/AllocationCount.h"

namespace DiscIO
{
using GameCubeVolume = DiscTest;
using testing::ElementsAre;

TEST_F(GameCubeVolume, TellsWhatTheDiscIs)
{
  const auto volume = CreateDisc(Fixture("gc-zstd.rvz"));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetVolumeType(), VolumeType::GameCubeDisc);
  EXPECT_EQ(volume->GetGameTDBID(), "GTSP8P");
  EXPECT_EQ(volume->GetMakerID(), "8P");
  EXPECT_EQ(volume->GetDiscNumber(), 1);
  EXPECT_EQ(volume->GetRevision(), 3);
  EXPECT_EQ(volume->GetInternalName(), "Test disc");
  EXPECT_EQ(volume->GetApploaderDate(), "2026/01/02");
  EXPECT_EQ(volume->GetRegion(), Region::PAL);
  EXPECT_EQ(volume->GetCountry(), Country::Europe);
  // There is no partition at 0 to read from, so no value comes back. The optional is tested here,
  // not the byte in it.
  EXPECT_FALSE(volume->ReadSwapped<u8>(0, Partition(0)));

  EXPECT_EQ(volume->GetShortNames().at(Language::Dutch), "short 5");
  EXPECT_EQ(volume->GetLongNames().at(Language::English), "Café");
  EXPECT_FALSE(volume->GetLongNames().contains(Language::French));
  u32 width, height;
  EXPECT_EQ(volume->GetBanner(&width, &height), std::vector<u32>(96 * 32, 0xFFFF0000));
  EXPECT_EQ(width, 96u);

  std::string disc = Contents("gc.iso");
  // The explicit length is needed because the replacement contains a null. The slash and the null
  // both become dashes, so GTSP8P turns into G--P8P.
  EXPECT_EQ(CreateDisc(Store(std::string(disc).replace(1, 2, "/\0", 2)))->GetGameID(), "G--P8P");
  EXPECT_EQ(CreateDisc(Store(std::string(disc).replace(3, 1, "J")))->GetCountry(), Country::Europe);
  EXPECT_TRUE(CreateDisc(Store(std::string(disc).replace(0x200, 4, "NKIT")))->IsNKit());
  EXPECT_EQ(CreateDisc(Store(WithBigEndian(disc, DiscHeader::DOL_OFFSET, 0u)))->GetGameTDBID(), "");
  EXPECT_EQ(CreateVolume(Store(std::string(0x1000, '\0'))), nullptr);
}

TEST_F(GameCubeVolume, IsCachedOnlyWhenTheSettingAsks)
{
  EXPECT_FALSE(CreateDisc(Fixture("gc.iso"))->GetBlobReader().IsCachedReader());
  InitConfig();
  SetVolatileSetting(Config::Core::LoadGameIntoMemory, true);
  EXPECT_TRUE(CreateDisc(Fixture("gc.iso"))->GetBlobReader().IsCachedReader());
  EXPECT_FALSE(CreateVolume(Fixture("gc.iso"))->GetBlobReader().IsCachedReader());
  // The configuration is global, so clearing it keeps the setting from reaching later tests.
  ClearConfigLayers();
}

TEST_F(GameCubeVolume, AnArcadeHeaderReplacesTheDiscHeader)
{
  const std::string dol = CopyFolder("gc", "arcade");
  std::string header(480, '\0');
  header.replace(0, 4, "BTID").replace(50, 2, "XY").replace(128, 4, "Race");
  header[56] = 14;
  header[96] = 'N';
  m_scratch.Write("arcade/files/boot.id", header);

  const auto volume = CreateDisc(dol);
  EXPECT_EQ(volume->GetVolumeType(), VolumeType::ArcadeDisc);
  EXPECT_EQ(volume->GetGameID(), "GXYE82");
  EXPECT_EQ(volume->GetInternalName(), "Race");
  EXPECT_EQ(volume->GetCountry(), Country::USA);
  // The copied folder still has its opening.bnr, yet no names are taken from it.
  EXPECT_TRUE(volume->GetShortNames().empty());
}

TEST_F(GameCubeVolume, FindsFilesByPathAndByOffset)
{
  const auto volume = CreateDisc(Fixture("gc.iso"));
  const FileSystem& files = *volume->GetFileSystem(NO_PARTITION);

  std::vector<std::string> paths;
  ForEachFile(files.GetRoot(), [&](const FileInfo& file) {
    paths.push_back(file.GetPath());
    EXPECT_TRUE(ReadWholeFile(*volume, paths.back()) == Contents("gc/files/" + paths.back()));
  });
  // Names are ordered as if in upper case: '_' (0x5F) comes after 'O' (0x4F) but would come before
  // 'o' (0x6F), hence _x after opening.bnr.
  EXPECT_THAT(paths, ElementsAre("ax", "Dir/noise.bin", "Dir/Sub/text.bin", "Dir/zeros.bin",
                                 "empty", "opening.bnr", "_x", "音楽/曲.adp"));

  // Case and surplus slashes are ignored, and a directory's path ends in a slash. Each name must
  // match in full, so 音 does not find 音楽, and nothing can lie below the file ax.
  const std::pair<const char*, const char*> lookups[] = {
      {"//", ""},         {"/DIR//sub/", "Dir/Sub/"}, {"音楽/曲.ADP", "音楽/曲.adp"},
      {"ax/below", "no"}, {"Dir/noise", "no"},        {"音/曲.adp", "no"},
  };
  for (const auto& [path, expected] : lookups)
  {
    const auto found = files.FindByPath(path);
    EXPECT_EQ(found ? found->GetPath() : "no", expected) << path;
  }

  const auto noise = files.FindByPath("Dir/noise.bin");
  const u64 end = noise->GetOffset() + noise->GetSize();
  EXPECT_EQ(files.FindByOffset(end - 1)->GetName(), "noise.bin");
  EXPECT_EQ(files.FindByOffset(end), nullptr);
  // The empty file occupies no bytes, so its offset belongs to the file that follows.
  EXPECT_EQ(files.FindByOffset(files.FindByPath("empty")->GetOffset())->GetName(), "opening.bnr");
  EXPECT_EQ(GetHighestReferencedOffset(*volume), files.FindByPath("音楽/曲.adp")->GetOffset() + 4);
}

TEST_F(GameCubeVolume, DamagedFileTablesAreRefused)
{
  const std::string disc = Contents("gc.iso");
  const u32 table = WordAt(disc, DiscHeader::FST_OFFSET);
  const u32 size = WordAt(disc, DiscHeader::FST_SIZE);
  // Entries are 12 bytes long: entry 0 is the root, 1 is ax and 2 is Dir.
  const u32 dir = table + 2 * 12;

  struct Damage
  {
    const char* message;
    u64 offset;
    u32 value;
  };
  // Several values sit right at a limit. A size of 11 is one byte short of the root entry, and
  // 0x800'0000 passes the check that 0x800'0001 fails, only to exceed the image. 0x1555'5556
  // entries of 12 bytes make 0x1'0000'0008, which would wrap to 8 in 32 bits. Dir is entry 2, so
  // an end of 2 leaves no room even for itself.
  const Damage cases[] = {
      {"is too small", DiscHeader::FST_SIZE, 11},
      {"abnormally large", DiscHeader::FST_SIZE, 0x800'0001},
      {"larger than its disc image", DiscHeader::FST_SIZE, 0x800'0000},
      {"Couldn't read file system table", DiscHeader::FST_OFFSET, 0x7FFF'0000},
      {"root is not a directory", table, 0},
      {"too many entries", table + 8, 0x1555'5556},
      {"does not end with a null byte", table + size - 4, 1},
      {"Impossibly large name offset", table + 12, 0xFF'FFFF},
      {"Incorrect parent offset", dir + 4, 1},
      {"Impossibly small directory size", dir + 8, 2},
      {"Impossibly large directory size", dir + 8, 99},
  };
  for (const Damage& damage : cases)
  {
    const auto volume = CreateDisc(Store(WithBigEndian(disc, damage.offset, damage.value)));
    EXPECT_EQ(volume->GetFileSystem(NO_PARTITION), nullptr) << damage.message;
    EXPECT_EQ(m_log.Count(damage.message), 1u) << damage.message;
  }
}

// The container serves what it leaves out as zeros, however much of it is asked for.
TEST_F(GameCubeVolume, AFileTableLargerThanTheImageIsNotRead)
{
  const std::string ciso = Contents("gc.ciso");
  constexpr u64 FIRST_BLOCK = 0x8000;
  // The container's first block holds the disc header, so the field's offset is shifted by 0x8000.
  const std::string path =
      Store(WithBigEndian(ciso, FIRST_BLOCK + DiscHeader::FST_SIZE, u32{0x800'0000}));
  // Measuring starts before the volume is opened, so that opening it counts too. The claimed table
  // takes 128 MiB, well above the 16 MiB allowed below.
  Support::ForgetLargestAllocationOfThisThread();
  const std::unique_ptr<Volume> volume = CreateDisc(path);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetFileSystem(NO_PARTITION), nullptr);
  volume->GetSyncHash();
  EXPECT_LT(Support::LargestAllocationOfThisThread(), 16u << 20);
}

TEST_F(GameCubeVolume, NestingIsLimited)
{
  for (const u32 depth : {256, 257})
  {
    std::string disc = Contents("gc.iso").substr(0, 0x10000) + std::string(0x1000, '\0');
    // Builds a chain in which each entry is a directory inside the one before it. One u64 fills
    // both the parent and the end, and the name offsets stay 0. With 256 directories below the
    // root the table loads; with 257 it is refused.
    for (u32 i = 0; i <= depth; ++i)
    {
      disc[0x10000 + 12 * i] = 1;
      disc =
          WithBigEndian(std::move(disc), 0x10004 + 12 * i, u64{i ? i - 1 : 0} << 32 | (depth + 1));
    }
    disc = WithBigEndian(disc, DiscHeader::FST_OFFSET, u64{0x10000} << 32 | 0x1000);
    EXPECT_EQ(CreateDisc(Store(disc))->GetFileSystem(NO_PARTITION) != nullptr, depth == 256);
  }
}

TEST_F(GameCubeVolume, TheSyncHashCoversTheSystemFilesAndTheBanner)
{
  const std::string disc = Contents("gc.iso");
  // The hash depends on this order. The parts come from the plain image and folder but the volume
  // from a WBFS file, so the container must not matter.
  const std::string covered =
      disc.substr(0, Apploader::ADDRESS) + Contents("gc/sys/apploader.img") +
      Contents("gc/sys/main.dol") +
      disc.substr(WordAt(disc, DiscHeader::FST_OFFSET), WordAt(disc, DiscHeader::FST_SIZE)) +
      Contents("gc/files/opening.bnr");
  EXPECT_EQ(CreateDisc(Fixture("gc.wbfs"))->GetSyncHash(),
            SHA1::Digest(covered.data(), covered.size()));
}

TEST_F(GameCubeVolume, TheScrubberKeepsEverythingThatIsReferredTo)
{
  // With the boot DOL and the table moved away, only the apploader's end needs the second cluster.
  std::string disc = Contents("gc.iso");
  // The second cluster is copied from 0x8000 to moved_by + 0x8000, so its contents shift by
  // exactly moved_by and the two header offsets can be raised by the same amount. File offsets
  // inside the table are untouched and still point to the old places.
  const u32 moved_by = u32(disc.size()) + 0x8000 - 0x123;
  disc.resize(moved_by + 0x8000);
  disc += disc.substr(0x8000, 0x8000);
  for (const u64 field : {DiscHeader::DOL_OFFSET, DiscHeader::FST_OFFSET})
    disc = WithBigEndian(disc, field, WordAt(disc, field) + moved_by);

  DiscScrubber scrubber;
  // Until SetupScrub has run, this block counts as needed.
  EXPECT_FALSE(scrubber.CanBlockBeScrubbed(moved_by));
  ASSERT_TRUE(scrubber.SetupScrub(*CreateDisc(Store(disc))));
  const u64 files_end = CreateDisc(Fixture("gc/sys/main.dol"))->GetDataSize();
  for (u64 offset = 0; offset < disc.size(); offset += 0x8000)
    EXPECT_EQ(scrubber.CanBlockBeScrubbed(offset), offset >= files_end && offset <= moved_by)
        << offset;
}
}  // namespace DiscIO
