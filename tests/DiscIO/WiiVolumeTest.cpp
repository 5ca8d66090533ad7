/*
 * Checks Wii discs, whose game partition is encrypted and covered by a tree of hashes, and WAD
 * files, which hold a title without a disc. Reads inside the partition need the common key that
 * the DiscTest constructor sets, while raw reads with NO_PARTITION do not. The tests compare
 * decrypted contents with the fixture's folder, then damage hashes, sizes or keys and expect the
 * affected part to be refused while the volume still opens.
 */
#include "Common/NandPaths.h"
#include "DiscIO/DiscFixtures.h"
#include "DiscIO/DiscScrubber.h"
#include "DiscIO/Volumes/VolumeWii.h"

namespace DiscIO
{
namespace
{
using WiiVolume = DiscTest;

constexpr Partition GAME(0x50000);
constexpr u64 GAME_DATA = 0x70000;
}  // namespace

TEST_F(WiiVolume, DecryptsItsPartition)
{
  const auto volume = CreateDisc(Fixture("wii.iso"));
  ASSERT_EQ(volume->GetGamePartition(), GAME);
  EXPECT_EQ(volume->GetGameID(GAME), "RTSP8P");
  EXPECT_EQ(volume->GetRegion(), Region::PAL);
  // The low half spells RTSP in ASCII, the first four characters of the game ID.
  EXPECT_EQ(volume->GetTitleID(GAME), 0x0001'0000'5254'5350u);
  EXPECT_EQ(volume->GetTMD(GAME).GetIOSId(), 0x1'0000'003Au);
  EXPECT_EQ(volume->GetCertificateChain(GAME).size(), 0x80u);
  EXPECT_EQ(volume->GetLongNames(), (LocalizedTexts{{Language::Japanese, "テスト"}}));
  // Each block of 0x8000 bytes carries 0x7C00 bytes of data, so 0x7C01 is one whole block and one
  // byte: 0x8000 + 1. The 0x400 bytes of hashes at the block's start are not added.
  EXPECT_EQ(volume->PartitionOffsetToRawOffset(0x7C01, GAME), GAME_DATA + 0x8001);
  EXPECT_TRUE(ReadWholeFile(*volume, "blob.bin") == Contents("wii/DATA/files/blob.bin"));
  EXPECT_EQ(volume->GetSyncHash(), CreateDisc(Fixture("flawed-zstd.rvz"))->GetSyncHash());
  EXPECT_FALSE(volume->ReadSwapped<u8>(0, Partition(0x60000)));

  DiscScrubber scrubber;
  ASSERT_TRUE(scrubber.SetupScrub(*volume));
  const u64 last_byte = GetHighestReferencedOffset(*volume) - 1;
  // This lies before GAME_DATA, among the partition's own tables, which no file refers to but
  // which must be kept.
  EXPECT_FALSE(scrubber.CanBlockBeScrubbed(GAME.offset + 0x18000));
  EXPECT_FALSE(scrubber.CanBlockBeScrubbed(last_byte));
  EXPECT_TRUE(scrubber.CanBlockBeScrubbed(last_byte + 0x8000));
}

TEST_F(WiiVolume, WithoutTheCommonKeyThePartitionStaysClosed)
{
  // The disc header is not encrypted, so the game ID stays readable; only the partition's contents
  // are lost.
  IOS::HLE::IOSC::SetCommonKey(IOS::HLE::IOSC::CommonKey::Standard, std::nullopt);
  const auto volume = CreateDisc(Fixture("wii.iso"));
  EXPECT_EQ(volume->GetGameID(), "RTSP8P");
  EXPECT_EQ(volume->GetFileSystem(GAME), nullptr);
  EXPECT_EQ(m_log.Count("has not been supplied"), 1u);
}

TEST_F(WiiVolume, ChecksItsHashTree)
{
  const auto volume = CreateDisc(Fixture("flawed.iso"));
  EXPECT_TRUE(volume->CheckH3TableIntegrity(GAME));
  // Block 70's flaw lies in the padding, which no hash covers.
  for (u64 block = 0; block < 132; ++block)
    EXPECT_EQ(volume->CheckBlockIntegrity(block, GAME), block != 1 && block != 69 && block != 130)
        << block;

  const std::vector<u8> sound = *volume->ReadBytes(GAME_DATA, VolumeWii::BLOCK_SIZE, NO_PARTITION);
  // Block 0 is sound, but only in its own place. Position 2 is another block of the same subgroup,
  // 8 the next subgroup and 64 the next group. Position 1 << 20 belongs to group 16384, past the
  // 4915 hashes that the H3 table can hold.
  for (const u64 elsewhere : {2, 8, 64, 1 << 20})
    EXPECT_FALSE(volume->CheckBlockIntegrity(elsewhere, sound.data(), GAME)) << elsewhere;

  const std::string changed = WithBigEndian(Contents("wii.iso"), GAME.offset + 0x5000, 1u);
  EXPECT_FALSE(CreateDisc(Store(changed))->CheckH3TableIntegrity(GAME));
}

TEST_F(WiiVolume, DamagedCountsAndSizesCostNothing)
{
  std::string disc = Contents("wii.iso");
  // The count claims over four billion partitions, yet the game partition must still be found.
  disc = WithBigEndian(disc, WiiDisc::PARTITION_GROUPS, ~0u);
  disc = WithBigEndian(disc, GAME.offset + PartitionHeader::CERTIFICATES_SIZE, (1u << 20) + 1);
  disc = WithBigEndian(disc, GAME.offset + PartitionHeader::TMD_SIZE, 18917u);

  const auto volume = CreateDisc(Store(disc));
  EXPECT_EQ(volume->GetGamePartition(), GAME);
  EXPECT_TRUE(volume->GetCertificateChain(GAME).empty());
  EXPECT_FALSE(volume->GetTMD(GAME).IsValid());
  EXPECT_TRUE(m_log.Contains("Invalid TMD size"));
}

TEST_F(WiiVolume, AFailedReadOfPlainBlocksLeavesNothingStale)
{
  std::string disc = WithBigEndian(Contents("wii.iso"), DiscHeader::WII_NO_ENCRYPTION, u8{1});
  // The second block keeps only 0x1000 of its 0x8000 bytes, so reading it fails. The first block
  // is read before and after, to show that the failure does not spoil what was cached.
  disc.resize(GAME_DATA + 0x9000);
  const auto volume = CreateDisc(Store(disc));
  EXPECT_EQ(volume->ReadSwapped<u32>(0, GAME), WordAt(disc, GAME_DATA + 0x400));
  EXPECT_FALSE(volume->ReadSwapped<u32>(0x7C00, GAME));
  EXPECT_EQ(volume->ReadSwapped<u32>(0, GAME), WordAt(disc, GAME_DATA + 0x400));
}

TEST_F(WiiVolume, TheBannerComesFromTheSaveData)
{
  // Must exist before the banner path is built and stay until the end, as the save data is looked
  // up in this folder.
  const Support::ScratchUserFolder user;
  const auto volume = CreateDisc(Fixture("wii.iso"));
  u32 width, height;
  EXPECT_TRUE(volume->GetBanner(&width, &height).empty());

  const std::string path =
      NandTitleDataPath(*volume->GetTitleID(GAME), NandRoot::Banners) + "/banner.bin";
  ASSERT_TRUE(File::CreateFullPath(path));
  // The pixels follow 160 bytes of header and take two bytes each: 192 * 64 * 2 is 0x6000.
  ASSERT_TRUE(File::WriteStringToFile(path, std::string(160 + 0x6000, '\xFF')));
  EXPECT_EQ(volume->GetBanner(&width, &height), std::vector<u32>(192 * 64, 0xFFFF'FFFF));
}

TEST_F(WiiVolume, AWADIsReadAndItsTicketRepaired)
{
  EXPECT_EQ(CreateDisc(Fixture("title.wad")), nullptr);
  const auto wad = CreateVolume(Fixture("title.wad"));
  ASSERT_NE(wad, nullptr);
  EXPECT_EQ(wad->GetGameID(), "WTSP8P");
  EXPECT_EQ(wad->GetGameTDBID(), "WTSP");
  EXPECT_EQ(wad->GetMakerID(), "8P");
  EXPECT_EQ(wad->GetRevision(), 7);
  EXPECT_EQ(wad->GetCountry(), Country::Europe);
  EXPECT_EQ(wad->GetLongNames(), (LocalizedTexts{{Language::English, "Channel"}}));
  EXPECT_THAT(wad->GetContentOffsets(), testing::ElementsAre(0xF40, 0x1F40));

  IOS::HLE::TicketReader ticket = wad->GetTicketWithFixedCommonKey();
  EXPECT_EQ(ticket.GetCommonKeyIndex(), 1);
  // The TMD's second entry belongs to the content that GetContent knows as 5, so position and
  // number differ.
  const IOS::HLE::Content content = wad->GetTMD(NO_PARTITION).GetContents().at(1);
  EXPECT_TRUE(wad->CheckContentIntegrity(content, wad->GetContent(5), ticket));
  // With the other key the content decrypts to different bytes, so its hash no longer matches.
  ticket.SetCommonKeyIndex(0);
  EXPECT_FALSE(wad->CheckContentIntegrity(content, wad->GetContent(5), ticket));

  const std::string bytes = Contents("title.wad");
  // With this word set the ticket is left alone, and the index stays 7 instead of becoming 1.
  const auto is_signed = CreateWAD(Store(WithBigEndian(bytes, 0xA44, 1u)));
  EXPECT_EQ(is_signed->GetTicketWithFixedCommonKey().GetCommonKeyIndex(), 7);
  // The chain starts at 0x40, and 0x40 + 0xFFFF'FFC0 would wrap to 0 in 32 bits, putting the
  // ticket at the start of the file. It has to count as out of range instead.
  const auto huge_chain = CreateWAD(Store(WithBigEndian(bytes, 8, 0xFFFF'FFC0u)));
  EXPECT_TRUE(huge_chain->GetCertificateChain(NO_PARTITION).empty());
  EXPECT_FALSE(huge_chain->GetTicket(NO_PARTITION).IsValid());
}
}  // namespace DiscIO
