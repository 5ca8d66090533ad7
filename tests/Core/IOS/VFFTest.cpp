/*
 * Checks the disk images that WiiConnect24 mail is kept in: first the layout worked out from a
 * header alone, then writes, reads and deletes through an image in the emulated file system. The
 * fixture stores a blank image at one fixed path. The tests compare the returned codes and also
 * look whether the image is still there, as a failed write treats it differently from a failed
 * read or delete.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Support/LogCapture.h"
#include "WiiFilesFixture.h"

using namespace IOS::HLE;
using namespace IOS::HLE::NWC24;

namespace
{
constexpr const char* IMAGE = "/shared2/wc24/mbox/wc24send.mbx";

class VFF : public WiiFiles
{
protected:
  // The two marks go into the header, so a test can swap them to get an image that does not mount.
  // A failed ASSERT leaves this helper but not the test that called it.
  void MakeImage(u8 mark0 = 0xFE, u8 mark1 = 0xFF)
  {
    const std::vector<u8> image = BlankVFFImage(mark0, mark1);
    ASSERT_EQ(fs->CreateMissingDirectories(WC24_UID, WC24_GID, IMAGE, 0, {}),
              FS::ResultCode::Success);
    ASSERT_EQ(FS::WriteWholeFile(*fs, WC24_UID, WC24_GID, IMAGE, image), FS::ResultCode::Success);
  }

  bool ImageExists() { return FS::ReadWholeFile(*fs, WC24_UID, WC24_GID, IMAGE).has_value(); }
};
}  // namespace

TEST(VFFGeometry, TheHeaderDescribesTheVolume)
{
  // 1 << 20 bytes are 2048 sectors of 512. After one header sector come two FATs of 6 sectors
  // (2048 entries of 12 bits are 3072 bytes), so the root starts at 1 + 2 * 6 = 13, and its 8
  // sectors put the data at 21.
  const std::optional<Common::Fat::Geometry> geometry = GetVFFGeometry(VFFHeader(1 << 20, 0x20));
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->type, Common::Fat::FatType::Fat12);
  EXPECT_EQ(geometry->sectors_per_fat, 6u);
  EXPECT_EQ(geometry->root, 13u);
  EXPECT_EQ(geometry->data_start, 21u);
  EXPECT_EQ(geometry->fat_entry_count, 2048u - 21 + 2);
  EXPECT_EQ(geometry->sectors_per_cluster, 1u) << "whatever the header says";

  const std::optional<Common::Fat::Geometry> fat16 = GetVFFGeometry(VFFHeader(16 << 20, 0x20));
  ASSERT_TRUE(fat16);
  EXPECT_EQ(fat16->type, Common::Fat::FatType::Fat16);
  // Twelve sectors are 1 for the header, 2 for the FATs, 8 for the root and 1 for data. A FAT
  // reserves its entries 0 and 1, hence 3 entries for one cluster.
  const std::optional<Common::Fat::Geometry> smallest = GetVFFGeometry(VFFHeader(512 * 12, 0x20));
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->fat_entry_count, 3u) << "one cluster";
  struct Case
  {
    const char* name;
    std::array<u8, VFF_HEADER_SIZE> header;
  };
  // In the wrapping count, 64 << 20 bytes in clusters of 512 make 131072, a multiple of 65536,
  // which leaves 0 in 16 bits.
  const Case refused[] = {
      {"little-endian mark", VFFHeader(1 << 20, 0x20, 0xFF, 0xFE)},
      {"no mark", VFFHeader(1 << 20, 0x20, 0, 0)},
      {"cluster size 0", VFFHeader(1 << 20, 0)},
      {"a cluster count that wraps to 0", VFFHeader(64 << 20, 0x20)},
      {"a cluster size that wraps to 0", VFFHeader(1 << 20, 0x1000)},
      {"more clusters than FAT16 holds", VFFHeader(0xFFFF'FFFF, 1)},
      {"no room beyond its own tables", VFFHeader(512 * 11, 0x20)},
  };
  for (const Case& c : refused)
    EXPECT_FALSE(GetVFFGeometry(c.header)) << c.name;
}

TEST_F(VFF, FilesAreWrittenReadAndDeleted)
{
  MakeImage();
  // With one sector per cluster this takes a chain of 137 clusters, the last of which holds 368
  // bytes.
  std::vector<u8> mail(70'000);
  for (size_t i = 0; i < mail.size(); ++i)
    mail[i] = u8(i * 13);
  EXPECT_EQ(WriteToVFF(IMAGE, "s0000042.msg", *fs, mail), WC24_OK);
  std::vector<u8> read(mail.size());
  EXPECT_EQ(ReadFromVFF(IMAGE, "s0000042.msg", *fs, read), WC24_OK);
  EXPECT_EQ(read, mail);

  Support::LogCapture log;
  // The buffer has to match the file's length exactly: one byte more is an error, not a short
  // read.
  std::vector<u8> too_large(mail.size() + 1);
  EXPECT_EQ(ReadFromVFF(IMAGE, "s0000042.msg", *fs, too_large), WC24_ERR_FILE_READ);
  EXPECT_TRUE(log.Contains("(70000 != 70001)"));
  EXPECT_EQ(ReadFromVFF(IMAGE, "missing.msg", *fs, read), WC24_ERR_FILE_OPEN);
  EXPECT_EQ(DeleteFileFromVFF(IMAGE, "s0000042.msg", *fs), WC24_OK);
  EXPECT_EQ(DeleteFileFromVFF(IMAGE, "s0000042.msg", *fs), WC24_ERR_BROKEN);
  EXPECT_TRUE(ImageExists()) << "a failed read or delete leaves the image";
}

TEST_F(VFF, AnUnusableHeaderFailsEachOperationWithItsOwnCode)
{
  MakeImage(0xFF, 0xFE);
  Support::LogCapture log;
  std::vector<u8> buffer(10);
  EXPECT_EQ(DeleteFileFromVFF(IMAGE, "a", *fs), WC24_ERR_BROKEN);
  EXPECT_EQ(ReadFromVFF(IMAGE, "a", *fs, buffer), WC24_ERR_BROKEN);
  EXPECT_TRUE(ImageExists());
  // The write comes last because it removes the image that the other two operations need.
  EXPECT_EQ(WriteToVFF(IMAGE, "a", *fs, buffer), WC24_ERR_FILE_READ);
  EXPECT_EQ(log.Count("Failed to mount VFF at: /shared2/wc24/mbox/wc24send.mbx"), 3u);
  EXPECT_FALSE(ImageExists()) << "a failed write deletes the image";
}

TEST_F(VFF, AnImageThatCannotBeOpenedIsLeftAlone)
{
  // No image is made here. A write reports this with another code than a read or delete, and it
  // must not create the image.
  std::vector<u8> buffer(10);
  EXPECT_EQ(WriteToVFF(IMAGE, "a", *fs, buffer), WC24_ERR_FILE_OPEN);
  EXPECT_EQ(ReadFromVFF(IMAGE, "a", *fs, buffer), WC24_ERR_NOT_FOUND);
  EXPECT_EQ(DeleteFileFromVFF(IMAGE, "a", *fs), WC24_ERR_NOT_FOUND);
  EXPECT_FALSE(ImageExists());
}
