/*
 * Checks discs that are put together on the fly, either from an extracted folder or from an
 * existing volume by CreateFromVolume. The results are compared with the pressed images byte by
 * byte, or opened as volumes to look at their partitions and files. Further tests damage the
 * folder, change the file tree through hooks, and ask for trees whose sizes or offsets do not fit
 * the table.
 */
#include "DiscIO/DiscFixtures.h"
#include "DiscIO/VirtualDisc/DirectoryBlob.h"

namespace DiscIO
{
namespace
{
using VirtualDisc = DiscTest;

// The same partition lies at different offsets in wii.iso and in a built disc, so comparisons have
// to translate between the two.
constexpr u64 PRESSED_PARTITION = 0x50000;
constexpr u64 VIRTUAL_PARTITION = 0xF80'0000;

std::unique_ptr<BlobReader> RebuildWithFile(FSTBuildEntry file)
{
  // The hook refers to the parameter, so it must not be called after this function has returned.
  const auto add = [&](FSTBuildEntry::Children& files, FSTBuildEntry&) { files.push_back(file); };
  return DirectoryBlobReader::CreateFromVolume(CreateDisc(Fixture("gc.iso")), {.file_tree = add});
}
}  // namespace

TEST_F(VirtualDisc, AGameCubeFolderAndARebuiltVolumeHaveTheKnownLayout)
{
  const auto folder = CreateBlobReader(Fixture("gc/sys/main.dol"));
  ASSERT_EQ(folder->GetBlobType(), BlobType::DIRECTORY);
  // The image may go on after the last file, so only the part that the folder describes is
  // compared.
  const std::string disc = Contents("gc.iso").substr(0, folder->GetDataSize());
  ExpectSameBytes(*folder->CopyReader(), disc);
  EXPECT_FALSE(ReadRange(*folder, disc.size(), 1));

  // The original reader is destroyed at the end of this statement, so the copy has to work without
  // it.
  const auto rebuilt =
      DirectoryBlobReader::CreateFromVolume(CreateDisc(Fixture("gc.gcz")))->CopyReader();
  ExpectSameBytes(*rebuilt, disc);
}

TEST_F(VirtualDisc, AWiiPartitionIsHashedAndEncryptedAsOpenSSLDoesIt)
{
  const std::string pressed = Contents("wii.iso");
  const auto check = [&](const std::unique_ptr<BlobReader>& reader) {
    EXPECT_EQ(ReadRange(*reader, 0, 0x100), pressed.substr(0, 0x100));
    EXPECT_EQ(ReadRange(*reader, WiiDisc::REGION_DATA, 32),
              pressed.substr(WiiDisc::REGION_DATA, 32));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both partitions in full.
    EXPECT_TRUE(ReadRange(*reader, VIRTUAL_PARTITION, pressed.size() - PRESSED_PARTITION) ==
                pressed.substr(PRESSED_PARTITION));
  };
  check(CreateBlobReader(Fixture("wii/DATA/sys/main.dol")));
  check(DirectoryBlobReader::CreateFromVolume(CreateDisc(Fixture("wii.iso"))));
}

TEST_F(VirtualDisc, FoldersBesideTheGameBecomePartitionsInOrder)
{
  const std::string dol = CopyFolder("wii/DATA", "data");
  for (const char* name : {"P-ABCD", "CHANNEL", "P010", "Update", "P08", "P-12", "notes"})
    m_scratch.Write(std::string(name) + "/files/a", "a");

  const auto volume = CreateDisc(dol);
  std::vector<u32> types;
  for (const Partition& partition : volume->GetPartitions())
    types.push_back(*volume->GetPartitionType(partition));
  // Update becomes type 1 and goes first, then the game as 0 and CHANNEL as 2. P08 and P010
  // together yield a single 8, and the letters of P-ABCD become the bytes 0x41 to 0x44. P-12 and
  // notes are passed over.
  EXPECT_THAT(types, testing::ElementsAre(1, 0, 2, 8, 0x41424344));
  EXPECT_EQ(volume->GetPartitions().front().offset, WiiDisc::FIRST_PARTITION);
  EXPECT_EQ(volume->GetGamePartition().offset, VIRTUAL_PARTITION);
  // This count is 3 although five partitions were found, so the other two are not counted in this
  // word.
  EXPECT_EQ(volume->ReadSwapped<u32>(WiiDisc::PARTITION_GROUPS, NO_PARTITION), 3u);

  // This folder has the same neighbours as data had, yet only one partition results: the name of
  // the game's own folder decides whether neighbours are used.
  EXPECT_EQ(CreateDisc(CopyFolder("wii/DATA", "game"))->GetPartitions().size(), 1u);
}

TEST_F(VirtualDisc, OddWiiHeadersStillGiveTheFiles)
{
  const std::string dol = CopyFolder("wii/DATA", "game");
  m_scratch.Write("game/disc/header.bin", WithBigEndian(Contents("wii/DATA/disc/header.bin"),
                                                        DiscHeader::WII_NO_ENCRYPTION, u8{1}));
  // These bytes are no meaningful TMD, but they must still come back whole and unchanged.
  m_scratch.Write("game/tmd.bin", std::string(0x3E00, '\1'));

  const auto volume = CreateDisc(dol);
  EXPECT_FALSE(volume->HasWiiHashes());
  EXPECT_TRUE(ReadWholeFile(*volume, "blob.bin") == Contents("wii/DATA/files/blob.bin"));
  EXPECT_EQ(volume->GetTMD(volume->GetGamePartition()).GetBytes(), std::vector<u8>(0x3E00, 1));
  EXPECT_TRUE(volume->GetCertificateChain(volume->GetGamePartition()).empty());
}

TEST_F(VirtualDisc, ADamagedFolderIsReportedAndStillRead)
{
  const std::string dol = CopyFolder("gc", "game");
  m_scratch.Write("game/sys/apploader.img", std::string(20, 'a'));
  m_scratch.Write("game/sys/bi2.bin", "");

  const auto reader = CreateBlobReader(dol);
  EXPECT_TRUE(m_log.Contains("apploader.img couldn't be accessed or is too small"));
  EXPECT_TRUE(m_log.Contains("Couldn't read region from"));
  // The 20-byte apploader is not used as it is; a replacement header with this entry point takes
  // its place.
  EXPECT_EQ(reader->ReadSwapped<u32>(Apploader::ADDRESS + Apploader::ENTRY_POINT), 0xFFFF'FFFFu);
  EXPECT_EQ(reader->ReadSwapped<u32>(BI2::ADDRESS + BI2::REGION), 0xFFu);
  EXPECT_EQ(reader->ReadSwapped<u32>(DiscHeader::DOL_OFFSET), 0x2480u);

  // The file shrinks after the reader has recorded its size, so a read across it must fail instead
  // of returning too little.
  m_scratch.Write("game/files/ax", "");
  EXPECT_FALSE(ReadRange(*reader, 0, reader->GetDataSize()));

  // At 31 bytes the header ends within the GameCube magic word, which occupies 0x1C to 0x1F.
  m_scratch.Write("game/sys/boot.bin", std::string(31, 'b'));
  EXPECT_FALSE(IsExtractedDiscPath(dol));
}

TEST_F(VirtualDisc, HooksChangeTheRebuiltDisc)
{
  RebuildHooks hooks;
  // The region is read from bi2.bin, so removing that file makes it Unknown below.
  hooks.system_files = [](FSTBuildEntry::Children& files) {
    std::erase_if(files, [](const FSTBuildEntry& file) { return file.name == "bi2.bin"; });
  };
  hooks.file_tree = [](FSTBuildEntry::Children& files, FSTBuildEntry& dol) {
    // The file table follows the DOL, so it moves back by the same 0x10000.
    dol.size += 0x10000;
    // The pieces cover bytes 0 to 1 and 4 to 5. The gap between them reads as zeros, giving two
    // dashes, two nulls and ok.
    files.push_back(
        {"AX", 6,
         FSTBuildEntry::Pieces{{0, 2, FixedByteSource{'-'}}, MemoryContent(4, {'o', 'k'})}});
  };
  const auto volume = CreateDiscFromBlob(
      DirectoryBlobReader::CreateFromVolume(CreateDisc(Fixture("gc.iso")), hooks));

  EXPECT_EQ(volume->GetRegion(), Region::Unknown);
  EXPECT_EQ(GetFSTOffset(*volume, NO_PARTITION),
            WordAt(Contents("gc.iso"), DiscHeader::FST_OFFSET) + 0x10000);
  // Of two names that differ only in case, the upper-case one comes first.
  EXPECT_EQ(ReadWholeFile(*volume, "ax"), std::string("--\0\0ok", 6));
  EXPECT_EQ(ReadWholeFile(*volume, "_x"), "underscore");
}

TEST_F(VirtualDisc, ATreeThatTheTableCannotDescribeGivesNoReader)
{
  const auto file = [](std::string name, u64 size) {
    return FSTBuildEntry::FileOf(std::move(name), {0, size, FixedByteSource{0}});
  };
  // 0xFFFF'FFFF is the largest size a 32-bit field can hold. It is accepted because no other file
  // follows; one byte more no longer fits.
  EXPECT_NE(RebuildWithFile(file("龍 comes last", 0xFFFF'FFFF)), nullptr);
  EXPECT_EQ(RebuildWithFile(file("龍 comes last", 0x1'0000'0000)), nullptr);
  // This name sorts before ax, so the files after it would need offsets beyond 32 bits.
  EXPECT_EQ(RebuildWithFile(file("a pushes the others out", 0xFFFF'FFFF)), nullptr);
  // A name offset has 24 bits. The 16 MiB name sorts before opening.bnr, whose own name would then
  // start out of reach.
  EXPECT_EQ(RebuildWithFile(file(std::string(16 << 20, 'n'), 1)), nullptr);
}
}  // namespace DiscIO
