/*
 * Tests the FAT volume code on a disk in memory, and the SD card code built on it on real files in
 * a scratch folder. The volume tests write, read and remove files, then damage the table or the
 * geometry to see errors returned. The card tests check a blank image's bytes, pack a host folder
 * into an image and unpack it again. Where a call must fail, they compare the folder or image with
 * a copy taken before.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Common/Fat/FatVolume.h"
#include "Common/FatFsUtil.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/SDCardUtil.h"
#include "Common/UserPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace Common;
using Fat::Result;

namespace
{
class MemoryDisk final : public Fat::Disk
{
public:
  explicit MemoryDisk(u64 sectors) : bytes(sectors * Fat::SECTOR_SIZE) {}

  bool ReadSectors(u8* buffer, u64 first, u32 count) override
  {
    // A request that passes the end fails as a whole and copies nothing, as a real disk would
    // report an error.
    if ((first + count) * Fat::SECTOR_SIZE > bytes.size())
      return false;
    std::memcpy(buffer, &bytes[first * Fat::SECTOR_SIZE], size_t(count) * Fat::SECTOR_SIZE);
    return true;
  }
  bool WriteSectors(const u8* buffer, u64 first, u32 count) override
  {
    if ((first + count) * Fat::SECTOR_SIZE > bytes.size())
      return false;
    std::memcpy(&bytes[first * Fat::SECTOR_SIZE], buffer, size_t(count) * Fat::SECTOR_SIZE);
    return true;
  }
  u64 GetSectorCount() override { return bytes.size() / Fat::SECTOR_SIZE; }
  // A constant time keeps the written bytes independent of the clock.
  u32 GetTimestamp() override { return 0; }

  std::vector<u8> bytes;
};

std::vector<u8> Pattern(size_t size, u8 seed)
{
  std::vector<u8> bytes(size);
  // i * 7 alone repeats every 256 bytes, so one sector would look like the next. The last term
  // breaks that: bytes 0 and 256 differ by 256 / 251 = 1, and a misplaced sector is noticed.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = u8(i * 7 + seed + i / 251);
  return bytes;
}

void WriteFile(Fat::Volume& volume, std::string_view path, const std::vector<u8>& data)
{
  Fat::File file;
  // A failed ASSERT leaves only this helper, not the test that called it. CreateAlways replaces a
  // file that already exists.
  ASSERT_EQ(volume.Open(file, path, Fat::Volume::OpenMode::CreateAlways), Result::Ok) << path;
  u32 written;
  ASSERT_EQ(volume.Write(file, data.data(), u32(data.size()), &written), Result::Ok);
  EXPECT_EQ(written, data.size());
  ASSERT_EQ(volume.Close(file), Result::Ok);
}

std::optional<std::vector<u8>> ReadFile(Fat::Volume& volume, std::string_view path)
{
  Fat::File file;
  if (volume.Open(file, path, Fat::Volume::OpenMode::Read) != Result::Ok)
    return std::nullopt;
  // The buffer takes its size from the directory entry, and a shorter read counts as a failure, so
  // a chain that ends early is not mistaken for a short file.
  std::vector<u8> data(file.GetSize());
  u32 read;
  if (volume.Read(file, data.data(), u32(data.size()), &read) != Result::Ok || read != data.size())
    return std::nullopt;
  volume.Close(file);
  return data;
}

// Every file below a host folder, by its path relative to the folder.
std::map<std::string, std::string> Contents(const std::string& folder)
{
  std::map<std::string, std::string> contents;
  // A lambda cannot name itself, so it is handed itself as the first argument in order to recurse.
  const auto walk = [&](const auto& self, const File::DirectoryTreeEntry& entry,
                        const std::string& prefix) -> void {
    for (const File::DirectoryTreeEntry& child : entry.children)
    {
      const std::string path = prefix + child.virtual_name;
      if (child.is_directory)
      {
        // Folders are entered with a trailing slash and no text, so that empty ones count in a
        // comparison too.
        contents[path + "/"] = "";
        self(self, child, path + "/");
      }
      else
      {
        std::string text;
        File::ReadFileToString(child.physical_name, text);
        contents[path] = text;
      }
    }
  };
  walk(walk, File::ScanDirectoryTree(folder, true), "");
  return contents;
}

std::vector<u8> ReadAll(const std::string& path)
{
  std::string text;
  File::ReadFileToString(path, text);
  return {text.begin(), text.end()};
}

// Still enough clusters for FAT32.
constexpr u64 SMALL_IMAGE = 40ull << 20;

class SDCard : public testing::Test
{
protected:
  std::string Folder() const { return File::GetUserPath(UserPathIndex::WiiSDSyncDir); }
  std::string Image() const { return File::GetUserPath(UserPathIndex::WiiSDCardFile); }

  void FillFolder() const
  {
    // The contents cover what packing may lose: a file of 70,003 bytes that spans clusters, deep
    // folders, long and non-ASCII names, an empty file and an empty folder.
    user.Write("Load/WiiSDSync/private/wii/title/RABC/data.bin", std::string(70'000, 'x') + "end");
    user.Write("Load/WiiSDSync/A long name with spaces.txt", "long");
    user.Write("Load/WiiSDSync/n\xC3\xA4me.txt", "umlaut");
    user.Write("Load/WiiSDSync/README", "");
    File::CreateDirs(Folder() + "empty");
  }

  Support::ScratchUserFolder user;
};
}  // namespace

TEST(FatVolume, FilesAndFoldersRoundTripOnEveryType)
{
  struct Case
  {
    const char* name;
    Fat::FatType type;
    u64 sectors;
  };
  const Case cases[] = {
      {"FAT12", Fat::FatType::Fat12, 2048},
      {"FAT16", Fat::FatType::Fat16, 16384},
  };
  for (const Case& c : cases)
  {
    MemoryDisk disk(c.sectors);
    // A small volume laid out by hand: one sector a cluster, the table right after sector 0.
    Fat::Geometry geometry;
    geometry.type = c.type;
    geometry.root_entry_count = 128;
    // Slightly off the real cluster count, which depends on the table size computed next; the
    // extra sector added there gives room.
    const u32 clusters = u32(c.sectors - 64);
    // A FAT12 entry takes one and a half bytes, a FAT16 entry two. For 2048 sectors this gives
    // 1984 clusters, 2976 bytes and 7 sectors.
    geometry.sectors_per_fat = c.type == Fat::FatType::Fat12 ? (clusters * 3 / 2 + 511) / 512 + 1
                                                             : (clusters * 2 + 511) / 512 + 1;
    geometry.fat_start = 1;
    geometry.root = 1 + 2 * geometry.sectors_per_fat;
    // 128 root entries of 32 bytes fill 8 sectors. With 7 sectors a table, the root is at 15 and
    // the data at 23.
    geometry.data_start = geometry.root + 8;
    // The first two entries of a table stand for no cluster, hence the 2 added to the data
    // sectors.
    geometry.fat_entry_count = u32(c.sectors - geometry.data_start) + 2;
    std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk, geometry);
    ASSERT_TRUE(volume) << c.name;
    // Everything made below is removed again, so a different count at the end means lost or doubly
    // freed clusters.
    const u32 free = volume->CountFreeClusters();

    ASSERT_EQ(volume->MakeDirectory("mb"), Result::Ok);
    EXPECT_EQ(volume->MakeDirectory("mb"), Result::Exists);
    WriteFile(*volume, "mb/s0000042.msg", Pattern(1500, 1));
    WriteFile(*volume, "mb/A much longer name.message", Pattern(600, 2));
    WriteFile(*volume, "README.TXT", {});
    EXPECT_EQ(ReadFile(*volume, "MB/S0000042.MSG"), Pattern(1500, 1)) << "names ignore case";
    EXPECT_EQ(ReadFile(*volume, "mb/a much longer name.message"), Pattern(600, 2));
    EXPECT_EQ(ReadFile(*volume, "README.TXT"), std::vector<u8>{});

    // Replacing a file frees its old clusters.
    WriteFile(*volume, "mb/s0000042.msg", Pattern(100, 3));
    // The old file took three clusters of 512 bytes and the new one takes one, so the final free
    // count also shows whether the others were released.
    EXPECT_EQ(ReadFile(*volume, "mb/s0000042.msg"), Pattern(100, 3));
    EXPECT_EQ(volume->Remove("mb"), Result::Denied) << "not empty";
    EXPECT_EQ(volume->Remove("mb/s0000042.msg"), Result::Ok);
    EXPECT_EQ(volume->Remove("mb/s0000042.msg"), Result::NoFile);
    EXPECT_EQ(volume->Remove("mb/A much longer name.message"), Result::Ok);
    EXPECT_EQ(volume->Remove("mb"), Result::Ok);
    EXPECT_EQ(volume->Remove("README.TXT"), Result::Ok);
    EXPECT_EQ(volume->CountFreeClusters(), free) << c.name;

    // The table on the disk says the same once it is mounted again.
    volume.reset();
    volume = Fat::Volume::Mount(disk, geometry);
    EXPECT_EQ(volume->CountFreeClusters(), free);
  }
}

TEST(FatVolume, NamesThatFatForbidsAreRefused)
{
  // 140,000 sectors are about 68 MiB, enough for the clusters that FAT32 needs.
  MemoryDisk disk(140'000);
  ASSERT_EQ(Fat::Volume::FormatFat32(disk), Result::Ok);
  std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk);
  ASSERT_TRUE(volume);
  Fat::File file;
  for (const char* name : {"a:b", "a*b", "tab\tname", "ends with a dot.", ""})
    EXPECT_EQ(volume->Open(file, name, Fat::Volume::OpenMode::CreateAlways), Result::InvalidName)
        << name;
  EXPECT_EQ(volume->Open(file, std::string(256, 'n'), Fat::Volume::OpenMode::CreateAlways),
            Result::InvalidName);
  // 255 characters is the longest name allowed, one fewer than the name refused above.
  EXPECT_EQ(volume->Open(file, std::string(255, 'n'), Fat::Volume::OpenMode::CreateAlways),
            Result::Ok);
  EXPECT_EQ(volume->Close(file), Result::Ok);
  // A missing folder on the way is told apart from a missing file in an existing folder, which
  // gives NoFile.
  EXPECT_EQ(volume->Open(file, "missing/file", Fat::Volume::OpenMode::Read), Result::NoPath);
}

TEST(FatVolume, ChainsThatLeadBackToThemselvesEndInAnError)
{
  MemoryDisk disk(140'000);
  ASSERT_EQ(Fat::Volume::FormatFat32(disk), Result::Ok);
  {
    // The block ends this volume before the table is changed behind its back; the later mounts
    // read the damaged table from the disk.
    std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk);
    WriteFile(*volume, "file.bin", Pattern(100'000, 4));
  }
  const auto link = [&](u32 cluster, u32 next) {
    // The first table starts at sector 32 and has four bytes an entry, so cluster 3 is at byte 32
    // * 512 + 12.
    std::memcpy(&disk.bytes[32 * Fat::SECTOR_SIZE + 4 * cluster], &next, 4);
  };
  // The file's first cluster leads back to itself.
  link(3, 3);
  std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk);
  // Removing has to follow the chain to free it. The call must notice the loop and return instead
  // of running for ever.
  EXPECT_EQ(volume->Remove("file.bin"), Result::InternalError);

  // So does the root folder's.
  link(2, 2);
  volume = Fat::Volume::Mount(disk);
  Fat::File file;
  EXPECT_EQ(volume->Open(file, "file.bin", Fat::Volume::OpenMode::Read), Result::InternalError);
}

TEST(FatVolume, TinyAndBrokenGeometriesAreNotMounted)
{
  MemoryDisk disk(64);
  Fat::Geometry geometry;
  geometry.type = Fat::FatType::Fat12;
  geometry.root_entry_count = 128;
  geometry.fat_start = 1;
  geometry.sectors_per_fat = 1;
  geometry.root = 3;
  geometry.data_start = 11;
  // 0 and 2 entries leave no cluster to use, as the first two are reserved. 400 entries of 12 bits
  // need 600 bytes, more than the table's one sector.
  for (const u32 entries : {0u, 2u, 400u})
  {
    geometry.fat_entry_count = entries;
    Result result;
    EXPECT_FALSE(Fat::Volume::Mount(disk, geometry, &result)) << entries;
    EXPECT_EQ(result, Result::NoFileSystem);
  }
  Result result;
  EXPECT_FALSE(Fat::Volume::Mount(disk, &result)) << "no boot sector";
  EXPECT_EQ(result, Result::NoFileSystem);
}

TEST(BlankSDCard, TheLayoutIsFixedByteForByte)
{
  Support::ScratchFolder folder;
  const std::string path = folder.Path("card.raw");
  ASSERT_TRUE(CreateSDCardImage(128, path));
  const std::vector<u8> image = ReadAll(path);
  ASSERT_EQ(image.size(), 134'217'728u);
  auto word = [&](size_t offset) {
    u32 value;
    std::memcpy(&value, &image[offset], 4);
    return value;
  };
  EXPECT_EQ(image[13], 1) << "sectors a cluster";
  EXPECT_EQ(word(32), 262'144u);
  EXPECT_EQ(word(36), 2032u) << "sectors a FAT";
  // The length is given because the label ends in two zero bytes, which a plain C string would
  // drop.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[71]), 11),
            std::string("DUVEZODOZ\0\0", 11));
  // 262,144 sectors less 32 reserved and two tables of 2032 leave 258,048.
  EXPECT_EQ(word(512 + 488), 258'048u) << "the free count holds the data sectors";
  // The first two sectors are repeated from sector 6 on, as a backup.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024, image.begin() + 6 * 512));
  for (const size_t fat : {32u, 32u + 2032u})
  {
    // Entry 0 is a marker, entry 2 ends the root folder's chain after one cluster, and entry 3 is
    // still free. Both copies of the table must agree.
    EXPECT_EQ(word(fat * 512), 0x0FFFFFF8u);
    EXPECT_EQ(word(fat * 512 + 8), 0x0FFFFFFFu);
    EXPECT_EQ(word(fat * 512 + 12), 0u);
  }

  // Our own reader takes it.
  File::IOFile file(path, "r+b");
  SDImageCallbacks callbacks(&file, true);
  RunWithFatFsCallbacks(callbacks, [&] {
    CallbackDisk disk;
    std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->GetGeometry().type, Fat::FatType::Fat32);
    EXPECT_EQ(volume->GetGeometry().fat_count, 2u);
  });
}

TEST(BlankSDCard, SizesOutsideTheRangeAreRefused)
{
  Support::ScratchFolder folder;
  Support::LogCapture log;
  // 7 and 32769 lie just outside the limits of 8 and 32768. They are refused before a file is
  // made.
  EXPECT_FALSE(CreateSDCardImage(7, folder.Path("small.raw")));
  EXPECT_FALSE(CreateSDCardImage(32769, folder.Path("large.raw")));
  EXPECT_EQ(log.Count("is out of range (8MB-32GB)"), 2u);
  EXPECT_FALSE(File::Exists(folder.Path("small.raw")));
  ASSERT_TRUE(CreateSDCardImage(260, folder.Path("260.raw")));
  File::IOFile image(folder.Path("260.raw"), "rb");
  std::array<u8, 14> start;
  image.ReadBytes(start.data(), start.size());
  EXPECT_EQ(start[13], 4) << "260 MiB takes four sectors a cluster";
}

TEST(SDImageSize, FreeSpaceIsHalfTheContentsWithinBounds)
{
  constexpr u64 MiB = 1 << 20;
  // Half of 100 MiB is less than the lower bound of 512, so 512 is added. 4096 gets its half,
  // 2048, and for 20480 the half is cut to 8192.
  EXPECT_EQ(EstimateSDImageSize(100 * MiB), 612 * MiB);
  EXPECT_EQ(EstimateSDImageSize(4096 * MiB), 6144 * MiB);
  EXPECT_EQ(EstimateSDImageSize(20480 * MiB), 28672 * MiB);
}

TEST_F(SDCard, AFolderPackedAndUnpackedComesBackTheSame)
{
  FillFolder();
  const std::map<std::string, std::string> before = Contents(Folder());
  ASSERT_TRUE(SyncSDFolderToImage({}, true, 0));
  // A size of 0 asks for the estimate. The ten units of 32 KiB are three for the large file, one
  // for each of the two short texts and one for each of the five folders; the empty file adds
  // none.
  EXPECT_EQ(File::GetSize(Image()), 512ull * 1024 * 1024 + 10 * 32 * 1024)
      << "the estimate and the free space";
  ASSERT_TRUE(SyncSDFolderToImage({}, true, SMALL_IMAGE));
  const std::vector<u8> first = ReadAll(Image());
  ASSERT_TRUE(SyncSDFolderToImage({}, true, SMALL_IMAGE));
  EXPECT_EQ(ReadAll(Image()), first) << "a deterministic pack is the same each time";

  File::DeleteDirRecursively(Folder());
  // Unpacking must replace the folder and not merge into it, so this file has to be gone
  // afterwards.
  user.Write("Load/WiiSDSync/stale.txt", "gone after the unpack");
  ASSERT_TRUE(SyncSDImageToFolder({}));
  EXPECT_EQ(Contents(Folder()), before);
}

TEST_F(SDCard, AnImageWithHarmfulNamesLeavesTheFolderAsItWas)
{
  struct Case
  {
    // Both names have the same length, so the damaged one can be written over the other without
    // moving anything in the image.
    const char* made;
    const char* damaged;
  };
  const Case cases[] = {
      {"aXb", "a:b"},
      {"aXb", "a/b"},
      {"xxx", "..."},
  };
  for (const Case& c : cases)
  {
    File::DeleteDirRecursively(Folder());
    user.Write(std::string("Load/WiiSDSync/") + c.made, "payload");
    ASSERT_TRUE(SyncSDFolderToImage({}, true, SMALL_IMAGE));
    // The name's characters in its long-name entry, as the guest might have written them.
    std::vector<u8> image = ReadAll(Image());
    // Long names are stored as 16-bit characters, low byte first, so each ASCII character is
    // followed by a zero.
    const auto wide = [](std::string_view text) {
      std::vector<u8> bytes;
      for (const char ch : text)
        bytes.insert(bytes.end(), {u8(ch), 0});
      return bytes;
    };
    const std::vector<u8> from = wide(c.made);
    const auto found = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(found, image.end()) << c.made;
    std::ranges::copy(wide(c.damaged), found);
    File::WriteFileAtomically(Image(), image);

    File::DeleteDirRecursively(Folder());
    // The player's file must survive, so the names have to be refused before the existing folder
    // is touched.
    user.Write("Load/WiiSDSync/keep.txt", "the player's own");
    const std::map<std::string, std::string> before = Contents(Folder());
    EXPECT_FALSE(SyncSDImageToFolder({})) << c.damaged;
    EXPECT_EQ(Contents(Folder()), before) << c.damaged;
  }
}

TEST_F(SDCard, RefusedFoldersAndCancelsLeaveTheOldImage)
{
  FillFolder();
  ASSERT_TRUE(SyncSDFolderToImage({}, true, SMALL_IMAGE));
  const std::vector<u8> image = ReadAll(Image());

  // The callback asks for a cancel by returning true.
  EXPECT_FALSE(SyncSDFolderToImage([] { return true; }, true, 0));
  // Sparse, so that it costs nothing.
  File::IOFile(Folder() + "huge.bin", "wb").Resize(4ull << 30);
  // The file has 4 GiB, one byte more than FAT can record as a file size, so the pack must be
  // refused.
  EXPECT_FALSE(SyncSDFolderToImage({}, true, 0));
  EXPECT_EQ(ReadAll(Image()), image);
  // A new image is built under a temporary name, and neither the cancel nor the refusal may leave
  // it behind.
  EXPECT_FALSE(File::Exists(File::TempPathForAtomicWrite(Image())));
}
