/*
 * Checks how the ConfigManager takes on the identity of whatever is booted, and what follows from
 * it: region, boot ROM path, game settings, language and the count of game changes. The tests
 * either prepare a real boot file, so that the identity is read from a disc, an executable or a
 * FIFO log, or hand the identity over directly. The manager is a single shared instance that lives
 * as long as one test, and a later identity replaces the earlier one within it.
 */
#include <cstring>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Swap.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/WiiSettings.h"
#include "Core/System.h"
#include "DiscIO/Titles/TMDReader.h"
#include "DiscIO/Volume.h"
#include "SettingsFixture.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"

using DiscIO::Language;
using DiscIO::Region;

namespace
{
// The base class sets up the user folder and the settings before the manager is created, and
// clears them after it is destroyed, so the manager has both for its whole life.
class RunningGame : public SettingsFixture
{
protected:
  RunningGame() { ConfigManager::CreateInstance(); }
  ~RunningGame() override { ConfigManager::DestroyInstance(); }

  static ConfigManager& Manager() { return ConfigManager::GetInstance(); }

  // Gives false both when no boot parameters can be made from the path and when the manager turns
  // them down.
  static bool Prepare(const std::string& path)
  {
    const auto boot = BootParameters::GenerateFromPath(path);
    return boot && Manager().SetPathsAndGameMetadata(Core::System::GetInstance(), *boot);
  }

  // A log of no frames.
  bool PrepareFifoLog(std::array<char, 8> game_id) const
  {
    // The header is 32 words, 128 bytes, and words that are not set stay zero. The game ID takes
    // words 24 and 25, which are bytes 96 to 103.
    std::array<u32, 32> header{0x5C3A'7E19, 6, 1};
    header[22] = Config::Core::MEM1Size.GetDefault();
    std::memcpy(&header[24], game_id.data(), game_id.size());
    const std::string path =
        user.Write("log.gxl", std::bit_cast<std::array<u8, sizeof(header)>>(header));
    return Manager().SetPathsAndGameMetadata(Core::System::GetInstance(),
                                             {BootParameters::FifoLog{path}, {}});
  }
};
}  // namespace

TEST_F(RunningGame, ADiscBringsItsRegionAndItsSettings)
{
  // A file named by the first three characters of GHLE01 applies to it as well.
  user.Write("GameSettings/GHL.ini", "[Core]\nFastDiscSpeed = True\n[Gecko]\n$Code\n");
  SetBaseSetting(Config::Core::FallbackRegion, Region::PAL);
  ASSERT_TRUE(Prepare(Support::GuestPath("hello.iso")));

  EXPECT_EQ(Manager().GetGameID(), "GHLE01");
  EXPECT_EQ(Manager().GetGameName(), "GHLE01");
  EXPECT_TRUE(Manager().WasBootedFromDisc());
  // The disc's own region wins over the PAL fallback that was set above.
  EXPECT_THAT(Manager().GetBootROMPath(), testing::EndsWith("GC/USA/IPL.bin"));
  EXPECT_EQ(Manager().GetSRAMPath(), user.Path("GC/SRAM.raw"));
  EXPECT_TRUE(GetSetting(Config::Core::FastDiscSpeed));
  EXPECT_TRUE(Manager().LoadGameIni().GetSection("Gecko"));
  // The section comes from the user's file, so it shows up in the merged INI but not in the
  // defaults.
  EXPECT_FALSE(Manager().LoadDefaultGameIni().GetSection("Gecko"));
}

TEST_F(RunningGame, AnExecutableGoesByItsFileNameAndTheFallbackRegion)
{
  SetBaseSetting(Config::Core::FallbackRegion, Region::NTSC_K);
  ASSERT_TRUE(File::CopyRegularFile(Support::GuestPath("hello.dol"), user.Path("boot.main.dol")));
  ASSERT_TRUE(Prepare(user.Path("boot.main.dol")));

  // Only the last extension is dropped, so the dot within the name stays.
  EXPECT_EQ(Manager().GetGameID(), "ID-boot.main");
  EXPECT_EQ(Manager().GetShortID(), "");
  EXPECT_FALSE(Manager().WasBootedFromDisc());
  EXPECT_EQ(Manager().GetRegion(), Region::NTSC_K);
  // The Korean region shares the Japanese folder.
  EXPECT_THAT(Manager().GetBootROMPath(), testing::EndsWith("GC/JAP/IPL.bin"));
}

TEST_F(RunningGame, AFifoLogsIDCannotNameAnotherFolder)
{
  // The literal fills seven of the eight bytes with its terminator, and the ID ends at the first
  // zero. Each of the dots, the slash, the backslash and the byte outside ASCII turns into a dash,
  // which leaves six characters.
  ASSERT_TRUE(PrepareFifoLog({"../a\\\xE9"}));
  EXPECT_EQ(Manager().GetGameID(), "---a--");
  EXPECT_EQ(Manager().GetRegion(), Region::NTSC_U);

  // A log whose ID is eight zero digits still boots, but the identity from the log before it
  // stays.
  ASSERT_TRUE(PrepareFifoLog({'0', '0', '0', '0', '0', '0', '0', '0'}));
  EXPECT_EQ(Manager().GetGameID(), "---a--");
}

TEST_F(RunningGame, ATitleWithoutAPrintableIDGoesByItsNumber)
{
  constexpr u32 RSA_2048_SIGNATURE = 0x0001'0001;
  std::vector<u8> tmd(IOS::HLE::TMDReader::HEADER_SIZE);
  Common::WriteBigEndian<u32>(&tmd[0], RSA_2048_SIGNATURE);
  // The low half of the title ID would have to be four printable characters to serve as a game ID,
  // and 0000000A is not. The game ID then is the whole number in lower-case hex, and the short ID
  // is its two halves in upper case.
  Common::WriteBigEndian<u64>(&tmd[0x18C], 0x0000'0001'0000'000A);
  Manager().SetRunningGameFromTitle(IOS::HLE::TMDReader(tmd), DiscIO::VolumeType::WAD);
  EXPECT_EQ(Manager().GetGameID(), "000000010000000a");
  EXPECT_EQ(Manager().GetShortID(), "00000001_0000000A");
}

TEST_F(RunningGame, OnlyANewIdentityIsActivated)
{
  const Support::LogCapture log;
  Manager().SetRunningGameMetadata("ABCD01", "ABCD01", 0, 0, Region::PAL);
  // Only the region differs from the call before, so the title is not activated again.
  Manager().SetRunningGameMetadata("ABCD01", "ABCD01", 0, 0, Region::NTSC_U);
  EXPECT_EQ(log.Count("Active title: ABCD01"), 1u);
  // The same ID with another fourth argument counts as a new identity. Clearing the game
  // afterwards logs no activation, so the total stays at two.
  Manager().SetRunningGameMetadata("ABCD01", "ABCD01", 0, 1, Region::PAL);
  Manager().ClearRunningGame();
  EXPECT_EQ(log.Count("Active title"), 2u);
  EXPECT_EQ(Manager().GetGameName(), "");
}

// Whoever saw a count saw the game that went with it: every new game, from a disc, an ID or its
// metadata, and no game at all, takes a count that no earlier game had.
TEST_F(RunningGame, EveryNewGameIsCountedAsAChange)
{
  std::vector<u32> counts = {Manager().GetGameChanges()};
  // Compares with every count so far and not just the last one, so a count that returns to an
  // earlier value is caught too.
  const auto expect_new_count = [&](std::string_view game_id) {
    EXPECT_EQ(Manager().GetGameID(), game_id);
    EXPECT_THAT(counts, testing::Not(testing::Contains(Manager().GetGameChanges())));
    counts.push_back(Manager().GetGameChanges());
  };
  Manager().SetRunningGameMetadata("ABCD01", "ABCD01", 0, 0, Region::PAL);
  expect_new_count("ABCD01");
  Manager().SetRunningGameMetadata("ABCD01", "ABCD01", 0, 1, Region::PAL);
  expect_new_count("ABCD01");
  ASSERT_TRUE(Prepare(Support::GuestPath("hello.iso")));
  expect_new_count("GHLE01");
  Manager().SetRunningGameFromID("ABCD01");
  expect_new_count("ABCD01");
  Manager().ClearRunningGame();
  expect_new_count(ConfigManager::NO_GAME_ID);
}

TEST_F(RunningGame, TheLanguageIsOneThatTheRegionHas)
{
  using enum Language;
  const struct
  {
    bool is_wii;
    Region region;
    Language chosen;
    Language adjusted;
    Language with_override;
  } cases[] = {
      {false, Region::NTSC_K, English, Japanese, Japanese},
      {false, Region::NTSC_J, German, Japanese, German},
      {false, Region::NTSC_U, French, English, French},
      {false, Region::PAL, Dutch, Dutch, Dutch},
      {true, Region::NTSC_J, English, Japanese, English},
      {true, Region::NTSC_U, Spanish, Spanish, Spanish},
      {true, Region::NTSC_K, English, Korean, English},
      {true, Region::PAL, Korean, English, Korean},
      {true, Region::Unknown, Language(99), Unknown, Unknown},
  };
  for (const auto& [is_wii, region, chosen, adjusted, with_override] : cases)
  {
    // The language goes into the setting of the console under test and 0 into the other's, so that
    // reading the wrong one shows up in most cases. The GameCube setting is numbered one below
    // Language.
    SetBaseSetting(Config::SYSCONF::LNG, is_wii ? u32(chosen) : 0);
    SetBaseSetting(Config::Core::SelectedLanguage, is_wii ? 0 : s32(chosen) - 1);
    SetBaseSetting(Config::Core::OverrideRegionSettings, false);
    EXPECT_EQ(GetLanguageAdjustedForRegion(is_wii, region), adjusted);
    // The override lets a language through that the region lacks, but not one that the console
    // lacks: a GameCube stays Japanese for NTSC_K, and the number 99 stays Unknown.
    SetBaseSetting(Config::Core::OverrideRegionSettings, true);
    EXPECT_EQ(GetLanguageAdjustedForRegion(is_wii, region), with_override);
  }
}
