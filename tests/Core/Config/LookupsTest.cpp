/*
 * Checks the lookups that turn settings into paths, lists and modes, the parsing of the host's
 * locale, and the listeners that run on the CPU thread. The path tests pass regions and custom
 * paths and compare the resulting text, with a fallback region standing in where none is given.
 * The listener test depends on the order of its calls, since notifications from other threads are
 * held back until the CPU thread asks for them.
 */
#include <thread>

#include "Common/UserPaths.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Config/RegionPaths.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "SettingsFixture.h"
#include "Support/AlertCapture.h"

using DiscIO::Language;
using enum DiscIO::Region;
using ExpansionInterface::SlotId;
using Lookups = SettingsFixture;

TEST_F(Lookups, SavesAreWherePlayersHaveThem)
{
  SetBaseSetting(Config::Core::FallbackRegion, NTSC_K);
  EXPECT_EQ(GetGCIFolderPath(SlotId::A, {}), user.Path("GC/JAP/Card A"));
  EXPECT_EQ(GetGCIFolderPath(SlotId::B, Arcade), user.Path("GC/DEV/Card B"));
  // Without a region, a custom path keeps the one it ends in. Backslashes turn into slashes and
  // the last one goes.
  EXPECT_EQ(GetGCIFolderPath(R"(D:\cards\USA\)", SlotId::B, {}), "D:/cards/USA");
  EXPECT_EQ(GetGCIFolderPath("cards/USA", SlotId::B, NTSC_J), "cards/JPN");
  // Custom folders spell Japan JPN, so JAP is not taken for a region and the region is added below
  // it. File names of cards have it the other way round: .JAP is replaced and .JPN is kept.
  EXPECT_EQ(GetGCIFolderPath("cards/JAP", SlotId::B, Unknown), "cards/JAP/JPN");

  // The number is the card's usable blocks, 16 for each megabit less 5: 4 * 16 - 5 = 59 and 16 *
  // 16 - 5 = 251. A size of 128 adds no number.
  EXPECT_EQ(GetMemcardPath(SlotId::B, {}, 4), user.Path("GC/MemoryCardB.JAP.59.raw"));
  EXPECT_EQ(GetMemcardPath("a/Mine.JAP.raw", SlotId::A, PAL, 16), "a/Mine.EUR.251.raw");
  EXPECT_EQ(GetMemcardPath(R"(a\Mine.USA.gcp)", SlotId::A, {}, 128), "a/Mine.USA.gcp");
  EXPECT_EQ(GetMemcardPath("a/Mine.JPN.raw", SlotId::A, NTSC_U, 128), "a/Mine.JPN.USA.raw");
}

TEST_F(Lookups, TheUsersBootROMComesFirst)
{
  user.Write("GC/EUR/IPL.bin", "");
  EXPECT_EQ(GetIPLPath("EUR"), user.Path("GC/EUR/IPL.bin"));
  EXPECT_EQ(GetIPLPath("USA"), File::GetSysDirectory() + "GC/USA/IPL.bin");
}

TEST_F(Lookups, RegionsWithoutAFolderAreReported)
{
  const Support::AlertCapture alerts;
  SetBaseSetting(Config::Core::FallbackRegion, Unknown);
  EXPECT_STREQ(GetDirectoryForRegion(NTSC_K), "JAP");
  EXPECT_STREQ(GetDirectoryForRegion(Unknown), "EUR");
  EXPECT_EQ(alerts.Count(), 2u);
}

TEST_F(Lookups, ListsAndModesAreParsed)
{
  // The first two entries count, the second in spite of its trailing character. The others lack a
  // hex number or the colon, have five digits, or start with a space. The result is ordered by
  // vendor and not as listed.
  SetBaseSetting(Config::USBPassthrough::Devices, "057e:0305,046D:c21d!,zz:1,1234,12345:1, 1:2,3:");
  EXPECT_THAT(GetUSBPassthroughDevices(),
              testing::ElementsAre(testing::Pair(0x046D, 0xC21D), testing::Pair(0x057E, 0x0305)));

  SetBaseSetting(Config::Core::GPUDeterminismMode, "fake-completion");
  EXPECT_EQ(GetGPUDeterminismMode(), GPUDeterminismMode::FakeCompletion);
  SetBaseSetting(Config::Core::GPUDeterminismMode, "None");
  EXPECT_EQ(GetGPUDeterminismMode(), GPUDeterminismMode::Auto);
}

TEST(DefaultLocale, CodesBecomeTheWiisNumbers)
{
  const std::pair<const char*, int> countries[] = {
      {"JP", 1},   {"GY", 31},  {"CW", 38},  {"VE", 52},  {"LT", 87}, {"ZM", 111},
      {"SO", 121}, {"MY", 156}, {"JO", 177}, {"us", 108}, {"", 108},  {"I ", 108},
  };
  for (const auto& [code, number] : countries)
    EXPECT_EQ(CountryFromCode(code), number) << code;
  EXPECT_EQ(TryParseCountryCode("zh-Hans-CN"), "CN");
  EXPECT_FALSE(TryParseCountryCode("de"));

  const std::pair<const char*, std::optional<Language>> languages[] = {
      {"nl-BE", Language::Dutch},
      {"zh-TW", Language::TraditionalChinese},
      {"zh-Hant-CN", Language::TraditionalChinese},
      {"zh-Hans-TW", Language::SimplifiedChinese},
      {"zh-SG", Language::SimplifiedChinese},
      {"pt-BR", {}},
      {"EN-us", {}},
      {"", {}},
  };
  for (const auto& [locale, language] : languages)
    EXPECT_EQ(TryParseLanguage(locale), language) << locale;
}

TEST(CpuThreadListeners, ChangesFromElsewhereWaitForTheCpuThread)
{
  Core::DeclareAsCPUThread();
  int calls = 0;
  const auto handle = AddCpuThreadConfigListener([&] { ++calls; });

  for (int i = 0; i < 3; ++i)
    std::thread(NotifyConfigChanged).join();
  EXPECT_EQ(calls, 0);
  RunCpuThreadConfigListeners();
  RunCpuThreadConfigListeners();
  EXPECT_EQ(calls, 1);

  // On the CPU thread itself the listener is called at once, and nothing stays pending for the
  // next run.
  NotifyConfigChanged();
  EXPECT_EQ(calls, 2);
  RunCpuThreadConfigListeners();
  RemoveCpuThreadConfigListener(handle);
  NotifyConfigChanged();
  EXPECT_EQ(calls, 2);
  Core::UndeclareAsCPUThread();
}
