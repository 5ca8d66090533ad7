/*
 * Checks the loaders that fill the layers of the settings store: the base files, the game INIs and
 * the settings a NetPlay host sends. A test writes files into the scratch user folder, adds the
 * loader's layer or restarts the store, and then reads settings back or looks at what was saved.
 * Restart clears the layers, which also writes out changes, and loads the base files anew, so a
 * file has to be written before it. The order of layers matters too: a value from a game or from
 * NetPlay hides the one in the base layer.
 */
#include "Core/Config/BootSettings.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/GameConfigLoader.h"
#include "Core/ConfigLoaders/GameIniKeys.h"
#include "Core/ConfigLoaders/NetPlayConfigLoader.h"
#include "SettingsFixture.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"

using BaseLoader = SettingsFixture;
using GameLoader = SettingsFixture;

TEST_F(BaseLoader, FilesFillTheirGroupsExceptForTheCardSize)
{
  user.Write("Config/GFX.ini", "[settings]\nMSAA = 0x00000004\nWideScreenHack = True\n");
  user.Write("Config/Corvane.ini", "[Core]\nMemoryCardSize = 2\nSIDevice1 = 12\n");
  Restart();
  EXPECT_EQ(GetSetting(Config::Graphics::MSAA), 4u);
  EXPECT_TRUE(GetSetting(Config::Graphics::wideScreenHack));
  EXPECT_EQ(GetSetting(GetInfoForSIDevice(1)), SerialInterface::SIDeviceType::AdapterController);
  // The size in the file is passed over on loading, although saving does write this setting.
  EXPECT_EQ(GetSetting(Config::Core::MemoryCardSize), -1);
}

TEST_F(BaseLoader, SavingLeavesControllersAndTheSessionOut)
{
  user.Write("Config/GCPadNew.ini", "[GCPad1]\nButtons/A = old\n");
  user.Write("Config/Corvane.ini", "[Core]\nSkipIPL = False\nMMU = True\n");
  Restart();
  // Bindings are the controllers' own, so their file is never rewritten, comments and all.
  user.Write("Config/GCPadNew.ini", "[GCPad1]\n# mine\nButtons/A = new\n");

  // Index 4 is the balance board, which has a section of its own in the Wiimote file.
  SetBaseSetting(GetInfoForWiimoteSource(4), WiimoteSource::Real);
  // A binding in the same file as the source above. The source is saved and this is not, so the
  // saved file has no Wiimote1 section.
  SetSettingValueText(ConfigLayerId::Base, {ConfigSystem::Wiimote, "Wiimote1", "Buttons/A"}, "X");
  SetBaseSetting(Config::Session::SaveDataWritable, false);
  SetBaseSetting(Config::Core::MemoryCardSize, 1);
  // A setting that is removed from the layer loses its line in the file, while MMU, which was not
  // touched, keeps its own.
  GetConfigLayer(ConfigLayerId::Base)->RemoveValue(Config::Core::SkipIPL.GetLocation());
  SaveConfigLayers();

  EXPECT_EQ(ReadText("Config/GCPadNew.ini"), "[GCPad1]\n# mine\nButtons/A = new\n");
  EXPECT_EQ(ReadText("Config/WiimoteNew.ini"), "[BalanceBoard]\nSource = 2\n");
  EXPECT_EQ(ReadText("Config/Corvane.ini"), "[Core]\nMMU = True\nMemoryCardSize = 1\n");
}

TEST_F(BaseLoader, FilesThatAreNotUnderstoodAreNamedAndLeftAsTheyAre)
{
  // The stray character before the bracket keeps the first line from being a section header, and
  // that makes the whole file count as not understood.
  const std::string pad = "x[GCPad1]\nDevice = SDL/0/Pad\nButtons/A = `Button S`\n";
  const std::string main = "x[Core]\nMMU = True\n";
  user.Write("Config/GCPadNew.ini", pad);
  user.Write("Config/Corvane.ini", main);
  {
    const Support::AlertCapture alerts;
    Restart();
    EXPECT_EQ(alerts.Count("GCPadNew.ini was not understood"), 1u);
    EXPECT_EQ(alerts.Count("Corvane.ini was not understood"), 1u);
  }

  // This gives the save something to write to Corvane.ini. Writing it would replace the player's
  // file with the little that was loaded.
  SetBaseSetting(Config::Core::MemoryCardSize, 1);
  SaveConfigLayers();
  // Read without dropping carriage returns, so a change of line ends would be noticed as well.
  EXPECT_EQ(user.Read("Config/GCPadNew.ini"), pad);
  EXPECT_EQ(user.Read("Config/Corvane.ini"), main);
}

TEST(GameIniKeys, SettingsMapToKeysAndBack)
{
  const std::pair<GameIniKey, SettingLocation> cases[] = {
      {{"Video_Hacks", "BBoxEnable"}, Config::Graphics::BBoxEnable.GetLocation()},
      {{"Video", "PerfQueriesEnable"}, Config::Graphics::PerfQueriesEnable.GetLocation()},
      {{"Core", "HLE_BS2"}, Config::Core::SkipIPL.GetLocation()},
      {{"Controls", "PadType2"}, GetInfoForSIDevice(2).GetLocation()},
      {{"Controls", "WiimoteSource1"}, GetInfoForWiimoteSource(1).GetLocation()},
      {{"Wii", "Language"}, Config::SYSCONF::LNG.GetLocation()},
      {{"Graphics.ColorCorrection", "GameGamma"}, Config::Graphics::GameGamma.GetLocation()},
  };
  for (const auto& [ini, location] : cases)
  {
    EXPECT_EQ(MapIniKeyToSetting(ini.section, ini.key), location) << ini.key;
    EXPECT_EQ(MapSettingToIniKey(location), ini) << ini.key;
  }

  const Support::LogCapture log;
  // Sections are matched by case, and the Graphics prefix needs both its dot and a name after it.
  // Each miss gives no setting and one line in the log.
  for (const char* section : {"graphics.Settings", "Graphics.", "Graphics", "core"})
    EXPECT_FALSE(MapIniKeyToSetting(section, "Key")) << section;
  EXPECT_EQ(log.Count("Unknown game INI option"), 4u);
}

TEST_F(GameLoader, SpecificFilesOverrideGeneralOnes)
{
  user.Write("GameSettings/A.ini", "[Video_Settings]\nCropCustomLeft = 1\nCropCustomTop = 1\n");
  user.Write("GameSettings/ABC.ini", "[Video_Settings]\nCropCustomTop = 2\nCropCustomRight = 2\n");
  user.Write("GameSettings/ABCD01.ini", "[Video_Settings]\nCropCustomRight = 3\nMSAA = 3\n");
  user.Write("GameSettings/ABCD01r2.ini",
             "[Video_Settings]\nMSAA = 4\n[Session.Core]\nLoadIPLDump = False\n");
  // Files apply from the shortest name to the longest, and the revision's file comes last. Left is
  // set by A.ini alone, Top goes from 1 to 2 in ABC.ini, Right from 2 to 3 in ABCD01.ini, and MSAA
  // from 3 to 4 in the file for revision 2.
  AddConfigLayer(CreateLocalGameConfigLoader("ABCD01", 2));
  EXPECT_EQ(GetSetting(Config::Graphics::CropCustomLeft), 1);
  EXPECT_EQ(GetSetting(Config::Graphics::CropCustomTop), 2);
  EXPECT_EQ(GetSetting(Config::Graphics::CropCustomRight), 3);
  EXPECT_EQ(GetSetting(Config::Graphics::MSAA), 4u);
  // A game INI cannot set session settings, so the False in the revision's file has no effect.
  EXPECT_TRUE(GetSetting(Config::Session::LoadIPLDump));

  // An ID of four characters gets no files for shorter prefixes, unlike ABCD01 above.
  EXPECT_THAT(GetGameIniFileNames("ABCD", 2), testing::ElementsAre("ABCD.ini", "ABCDr2.ini"));
}

TEST_F(GameLoader, ChangesGoToTheMostSpecificFileThatExists)
{
  const auto change = [](u16 revision, ConfigLayerId layer) {
    AddConfigLayer(CreateDefaultGameConfigLoader("ABCD01", revision));
    AddConfigLayer(CreateLocalGameConfigLoader("ABCD01", revision));
    SetSetting(layer, Config::Core::SelectedLanguage, revision);
    SetSetting(layer, Config::Session::LoadIPLDump, false);
    // Clearing the layers is what writes the change to its file. It also drops both game layers
    // before the next revision adds its own.
    Restart();
  };
  user.Write("GameSettings/ABCD01.ini", "[Gecko]\n$Code\n");
  // An empty file is enough to make the revision's file the target.
  user.Write("GameSettings/ABCD01r2.ini", "");
  change(1, ConfigLayerId::LocalGame);
  change(2, ConfigLayerId::LocalGame);
  // The default layer is not written back, so neither file below holds a language of 3. The
  // session setting is missing from both as well.
  change(3, ConfigLayerId::DefaultGame);
  EXPECT_EQ(ReadText("GameSettings/ABCD01.ini"), "[Gecko]\n$Code\n[Core]\nGameCubeLanguage = 1\n");
  // The revision's file receives everything that was loaded for the game, so the codes from
  // ABCD01.ini are carried over. The language 2 replaces the 1 that the first change had left
  // there.
  EXPECT_EQ(ReadText("GameSettings/ABCD01r2.ini"),
            "[Gecko]\n$Code\n[Core]\nGameCubeLanguage = 2\n");
}

TEST_F(GameLoader, NamedProfilesAreCopiedAndMissingOnesReported)
{
  const Support::AlertCapture alerts;
  user.Write("Config/Profiles/GCPad/Racing.ini", "[Profile]\nButtons/A = Space\n");
  user.Write("GameSettings/ABCD01.ini",
             "[GCPad.Controls]\nPadProfile1 = Lost\nPadProfile2 = Racing\n");
  AddConfigLayer(CreateLocalGameConfigLoader("ABCD01", 0));
  // The number in PadProfile2 picks the pad. The missing profile for the first pad does not keep
  // the second from loading.
  EXPECT_EQ(GetSettingValueText({ConfigSystem::GCPad, "GCPad2", "Buttons/A"}), "Space");
  EXPECT_THAT(alerts.Texts(), testing::ElementsAre("Selected controller profile does not exist"));
}

using NetPlayLoader = SettingsFixture;

TEST_F(NetPlayLoader, HostSettingsOutrankThePlayersOwn)
{
  NetPlay::GameSettings settings;
  settings.mem2_size = 0x400'0000;
  settings.sysconf[1] = 1;
  settings.sysconf[3] = 5;
  settings.internal_resolution = 3;
  AddConfigLayer(CreateNetPlayConfigLoader(settings));

  const auto text = [](const auto& setting) {
    // Looks at the text in this layer alone. No value means that the layer leaves the setting to
    // the layers below, which GetSetting would hide by falling back to them.
    return GetConfigLayer(ConfigLayerId::NetPlay)->GetValue(setting.GetLocation());
  };
  EXPECT_EQ(text(Config::Core::MEM2Size), "0x04000000");
  EXPECT_EQ(text(Config::SYSCONF::LNG), "0x00000001");
  // The setting is a bool, so the 5 that was sent is stored as True.
  EXPECT_EQ(text(Config::SYSCONF::AR), "True");
  EXPECT_EQ(text(Config::Graphics::InternalResolution), std::nullopt)
      << "without strict settings every player keeps their own picture";
  EXPECT_EQ(text(Config::Session::CheatSyncOverride), std::nullopt);

  settings.strict_settings_sync = true;
  settings.sync_codes = true;
  // Adding a loader again replaces the layer made from the earlier settings.
  AddConfigLayer(CreateNetPlayConfigLoader(settings));
  EXPECT_EQ(GetSetting(Config::Graphics::InternalResolution), 3);
  EXPECT_EQ(GetSetting(Config::Graphics::MSAA), 1u);
  EXPECT_FALSE(GetSetting(Config::Graphics::SSAA));
  EXPECT_TRUE(GetSetting(Config::Session::CheatSyncOverride));
}

TEST_F(NetPlayLoader, OnlyPlayersWhoDoNotHostPlayOnTheHostsCards)
{
  SetBaseSetting(Config::Core::MemcardAPath, "own.raw");
  NetPlay::GameSettings settings{.sync_saves = true, .sync_codes = true, .is_hosting = true};
  settings.save_data_region = "EUR";
  AddConfigLayer(CreateNetPlayConfigLoader(settings));
  // The host plays on its own cards even when saves are synced, and the cheat override is off for
  // it as well. The limit to the current game's saves holds all the same.
  EXPECT_EQ(GetSetting(Config::Core::MemcardAPath), "own.raw");
  EXPECT_TRUE(GetSetting(Config::Session::GCIFolderCurrentGameOnly));
  EXPECT_FALSE(GetSetting(Config::Session::CheatSyncOverride));

  settings.is_hosting = false;
  AddConfigLayer(CreateNetPlayConfigLoader(settings));
  EXPECT_THAT(GetSetting(Config::Core::MemcardAPath), testing::EndsWith("/NetPlayTempA.EUR.raw"));
  EXPECT_THAT(GetSetting(Config::Core::GCIFolderBPathOverride),
              testing::EndsWith("/NetPlayTemp/Card B"));

  // The region's name becomes part of a path, so the host may name only a region.
  settings.save_data_region = "../../elsewhere";
  AddConfigLayer(CreateNetPlayConfigLoader(settings));
  // A name that is no known region falls back to USA, and nothing of the text that was sent ends
  // up in the path.
  EXPECT_THAT(GetSetting(Config::Core::MemcardBPath), testing::EndsWith("/NetPlayTempB.USA.raw"));
}
