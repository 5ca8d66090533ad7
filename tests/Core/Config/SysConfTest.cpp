/*
 * Checks how settings travel to and from the Wii's SYSCONF entries, with a map in memory in place
 * of the file. The fixture installs an opener, so that each time the settings code opens SYSCONF
 * it gets a MemoryFile over the same map. Loading reads entries by type, clearing or saving the
 * layers writes them back, and while the guest has control the ordinary save leaves them alone.
 */
#include <map>

#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/SysConfFile.h"
#include "Core/ConfigLoaders/SysConfSettings.h"
#include "SettingsFixture.h"
#include "Support/AlertCapture.h"

using namespace Config::SYSCONF;
using testing::ElementsAre;

namespace
{
using Entries = std::map<std::string, std::vector<u8>, std::less<>>;

// Works on a copy of the entries, so changes reach the shared map only through Save. The map is
// held by reference and has to outlive the object.
class MemoryFile final : public SysConfFile
{
public:
  explicit MemoryFile(Entries& saved) : m_saved(saved), m_entries(saved) {}

  const std::vector<u8>* GetEntry(std::string_view name) const override
  {
    const auto entry = m_entries.find(name);
    return entry == m_entries.end() ? nullptr : &entry->second;
  }

  // The size applies to a new entry only. One that exists keeps its bytes, even if their number
  // does not fit the type.
  std::vector<u8>& GetOrAddEntry(std::string_view name, EntryType type) override
  {
    const size_t size = type == EntryType::Long ? 4 : type == EntryType::Byte ? 1 : 0;
    return m_entries.try_emplace(std::string(name), size).first->second;
  }

  void Save() override { m_saved = m_entries; }

private:
  Entries& m_saved;
  Entries m_entries;
};

class SysConfSettings : public SettingsFixture
{
protected:
  SysConfSettings()
  {
    SetSysConfOpener([this] { return std::make_unique<MemoryFile>(file); });
  }
  // The opener refers to this fixture's map, which is gone by the time the base class clears the
  // layers, so it is taken out here.
  ~SysConfSettings() override { SetSysConfOpener({}); }

  Entries file;
};
}  // namespace

TEST_F(SysConfSettings, EntriesLoadByTheirTypeAndOddOnesAsDefaults)
{
  file = {{"IPL.AR", {0}},
          {"IPL.SADR", {0x31, 1, 0, 0, 9}},
          {"BT.SENS", {0, 0, 1, 2}},
          {"BT.SPKV", {1, 2}}};
  Restart();
  EXPECT_FALSE(GetSetting(AR));
  // The address is read from its first four bytes, lowest first, while the sensitivity below is
  // highest first: 0, 0, 1, 2 gives 0x102.
  EXPECT_EQ(GetSetting(SADR), 0x131u);
  EXPECT_EQ(GetSetting(SENS), 0x102u);
  // Two bytes do not make a Byte entry, so the default is used, as it is for the missing BT.MOT.
  EXPECT_EQ(GetSetting(SPKV), 88u);
  EXPECT_TRUE(GetSetting(MOT));
}

TEST_F(SysConfSettings, SavingWritesEachTypeAndSparesAnEntryOfTheWrongSize)
{
  const Support::AlertCapture alerts;
  file = {{"IPL.CB", {1, 2, 3, 4}}, {"BT.SPKV", {1, 2}}};
  SetBaseSetting(SADR, 0x31);
  SetBaseSetting(SENS, 5);
  // The volatile value hides the 5 during the run, but the base value is the one saved.
  SetVolatileSetting(SENS, 1);
  ClearConfigLayers();

  std::vector<u8> address(0x1008);
  address[0] = 0x31;
  EXPECT_EQ(file["IPL.SADR"], address);
  EXPECT_THAT(file["BT.SENS"], ElementsAre(0, 0, 0, 5));
  EXPECT_THAT(file["BT.MOT"], ElementsAre(1));
  EXPECT_THAT(file["IPL.CB"], ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(file["BT.SPKV"], ElementsAre(1, 2));
  EXPECT_EQ(alerts.Count("sizeof(value) == bytes.size()"), 1u);
}

TEST_F(SysConfSettings, TheGuestsChangesComeBackUnlessTheRunOverrodeThem)
{
  SetVolatileSetting(SND, 2);
  TransferSYSCONFControlToGuest();
  SetBaseSetting(SENS, 5);
  SaveConfigLayers();
  // With the guest in control, saving the layers does not touch its entries.
  EXPECT_THAT(file, testing::IsEmpty());

  SaveSettingsToSYSCONF(ConfigLayerId::All, false,
                        [](const SettingLocation& location) { return location.section == "IPL"; });
  EXPECT_THAT(file["IPL.SND"], ElementsAre(2));
  EXPECT_FALSE(file.contains("BT.SENS"));

  file["IPL.LNG"] = {6};
  u32 heard_language = 0;
  const auto listener = AddConfigListener([&] { heard_language = GetSetting(LNG); });
  TransferSYSCONFControlFromGuest(true);
  RemoveConfigListener(listener);
  EXPECT_EQ(heard_language, 6u);
  // The 2 in the file came from this run's override and not from the guest, so the base keeps 1
  // and the file is set back to it. The language was not overridden, so the guest's 6 is taken
  // over.
  EXPECT_EQ(GetSettingFromLayer(ConfigLayerId::Base, SND), 1u);
  EXPECT_THAT(file["IPL.SND"], ElementsAre(1));
}

TEST_F(SysConfSettings, SystemFilesAreBackedUp)
{
  user.Write("Wii/title/00000001/00000002/data/setting.txt", "new");
  user.Write("Backup/setting.txt", "old");
  user.Write("Backup/SYSCONF", "kept");
  BackupWiiSystemFiles();
  EXPECT_EQ(user.Read("Backup/setting.txt"), "new");
  // This test puts no SYSCONF in the Wii folder, and a backup without a new source is left as it
  // is.
  EXPECT_EQ(user.Read("Backup/SYSCONF"), "kept");
}
