/*
 * Checks the layered setting store: which layer wins, how texts become typed values and back, when
 * listeners run and when a layer is saved. The fixture starts each of its tests with a single Base
 * layer and clears the store afterwards. Layers come from a loader whose save runs a hook, so a
 * test can count saves or read settings from inside one. The last test lets readers, a setter, a
 * listener and a thread that adds and removes layers run at once.
 */
#include <atomic>
#include <climits>
#include <thread>

#include <gmock/gmock.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigLayer.h"

namespace
{
using enum ConfigLayerId;

constinit const SettingDef<s32> NUMBER{ConfigSystem::Main, "Test", "Value", 7};
// The default is a run of one letter, so the readers in the threaded test find a uniform text even
// before the listener has written one.
constinit const SettingDef<std::string> TEXT{ConfigSystem::Main, "Test", "Text", "aaaa"};

class HookedLoader final : public ConfigLayerLoader
{
public:
  HookedLoader(
      ConfigLayerId id, std::function<void()> on_save = [] {})
      : ConfigLayerLoader(id), m_on_save(std::move(on_save))
  {
  }
  void Load(ConfigLayer& layer) override
  {
    // Loading sets a value on purpose: the saving test expects no save after a load, so what a
    // loader puts in must not count as a change.
    layer.SetValue({ConfigSystem::Main, "Test", "Loaded"}, "1");
  }
  void Save(const ConfigLayer&) override { m_on_save(); }

private:
  std::function<void()> m_on_save;
};

class ConfigStore : public testing::Test
{
protected:
  ConfigStore()
  {
    InitConfig();
    AddConfigLayer(std::make_unique<HookedLoader>(Base));
  }
  // Clearing also saves changed layers, so a hook can still run here and whatever it refers to
  // must be alive.
  ~ConfigStore() override { ClearConfigLayers(); }
};

// Puts each raw text into Base and reads it through a typed setting. A text that does not parse
// shows up as default_value, so the default should differ from what a wrongly accepted text would
// give.
template <typename T>
void ExpectReadings(T default_value, std::initializer_list<std::pair<const char*, T>> cases)
{
  const SettingDef<T> setting{ConfigSystem::Main, "Test", "Typed", default_value};
  for (const auto& [text, value] : cases)
  {
    SetSettingValueText(Base, setting.GetLocation(), text);
    EXPECT_EQ(GetSetting(setting), value) << '"' << text << '"';
  }
}

template <typename T>
std::string TextOf(T value)
{
  const SettingDef<T> setting{ConfigSystem::Main, "Test", "Typed", T{}};
  SetBaseSetting(setting, value);
  EXPECT_EQ(GetSetting(setting), value);
  return GetSettingValueText(setting.GetLocation()).value();
}
}  // namespace

TEST_F(ConfigStore, TheHighestLayerThatHoldsASettingWins)
{
  // No layer holds the setting yet: the value is the default, and Base is named as the active
  // layer.
  EXPECT_EQ(GetSettingInt(NUMBER), 7);
  EXPECT_EQ(FindActiveConfigLayer(NUMBER), Base);

  for (const ConfigLayerId layer : {Base, Spare, DefaultGame, LocalGame, Movie, NetPlay, Volatile})
  {
    AddConfigLayer(std::make_unique<HookedLoader>(layer));
    // Each layer stores 100 plus its own number, so a reading tells which layer it came from, such
    // as 103 for LocalGame.
    SetSettingInt(layer, NUMBER, 100 + s32(layer));
    EXPECT_EQ(GetSettingInt(NUMBER), 100 + s32(layer));
    EXPECT_EQ(FindActiveConfigLayer(NUMBER), layer);
  }
  EXPECT_EQ(GetSettingFromLayer(LocalGame, NUMBER), 103);

  // The new volatile layer is empty, so 106 is gone and NetPlay's 105 shows. With NetPlay removed
  // and Movie's value erased, LocalGame's 103 is next.
  AddVolatileConfigLayer();
  EXPECT_EQ(GetSettingInt(NUMBER), 105);
  RemoveConfigLayer(NetPlay);
  GetConfigLayer(Movie)->RemoveValue(NUMBER.GetLocation());
  EXPECT_EQ(GetSettingInt(NUMBER), 103);

  // In Base the 1 would stay hidden below LocalGame's 103, so it has to land in a higher layer
  // while Base keeps 100.
  SetBaseOrVolatileSetting(NUMBER, 1);
  EXPECT_EQ(GetSettingInt(NUMBER), 1);
  EXPECT_EQ(GetSettingFromLayer(Base, NUMBER), 100);
}

TEST_F(ConfigStore, TextsThatDoNotParseReadAsTheDefault)
{
  // A leading zero means octal: 037 is 3 * 8 + 7 = 31. 4294967296 is one more than a u32 holds.
  ExpectReadings<u32>(9, {{"0x0000001f", 31}, {"037", 31}, {"-1", 9}, {"4294967296", 9}});
  // Trailing characters spoil a number, but an empty text reads as 0 and not as the default.
  ExpectReadings<s32>(9, {{"2147483648", 9}, {"-2147483648", INT_MIN}, {"5 ", 9}, {"", 0}});
  ExpectReadings<s16>(9, {{"-32768", -32768}, {"40000", 9}});
  ExpectReadings<u64>(9, {{"0x100000000", 0x1'0000'0000}, {"big", 9}});
  ExpectReadings<bool>(false, {{"TRUE", true}, {"1.0", true}, {"yes", false}, {"2", false}});
  ExpectReadings<float>(9, {{"1,5", 1.5f}, {"1.5x", 9}});
}

TEST_F(ConfigStore, ValuesAreStoredInTheirFileForm)
{
  EXPECT_EQ(TextOf(true), "True");
  EXPECT_EQ(TextOf(-200000), "-200000");
  EXPECT_EQ(TextOf(0xFFu), "0x000000ff");
  EXPECT_EQ(TextOf(u64{1} << 32), "0x0000000100000000");
  EXPECT_EQ(TextOf(1.0f), "1.0");
  // Eight digits are needed here; with fewer, the text would read back as another float.
  EXPECT_EQ(TextOf(0x1.555554p0f), "1.3333333");
  EXPECT_EQ(TextOf(Movie), "4");
}

TEST_F(ConfigStore, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
  ConfigLayer layer(Spare);
  layer.SetValue({ConfigSystem::Main, "Core", "A"}, "1");
  layer.SetValue({ConfigSystem::Main, "core", "B"}, "2");
  layer.SetValue({ConfigSystem::Main, "CoreX", "C"}, "3");
  layer.SetValue({ConfigSystem::Graphics, "Core", "D"}, "4");
  // Matches the first entry without regard to case, so it replaces the text 1 with 5 while the
  // spelling Core/A stays.
  layer.SetValue({ConfigSystem::Main, "CORE", "a"}, "5");

  std::vector<std::string> found;
  for (const auto& [location, text] : layer.FindSection(ConfigSystem::Main, "Core"))
    found.push_back(location.section + '/' + location.key + '=' + *text);
  EXPECT_THAT(found, testing::ElementsAre("Core/A=5", "core/B=2"));
}

TEST_F(ConfigStore, ListenersHearOfRealChangesOnly)
{
  std::string calls;
  const auto first = AddConfigListener([&] { calls += 'a'; });
  const auto second = AddConfigListener([&] { calls += 'b'; });
  SetBaseSettingInt(NUMBER, 1);
  SetBaseSettingInt(NUMBER, 1);
  EXPECT_EQ(calls, "ab");

  RemoveConfigListener(first);
  const u64 version = GetConfigVersion();
  {
    ConfigNotificationGuard guard;
    // Under the guard, values change at once but the listener waits; it then runs once for both
    // changes, though the version rises by three.
    SetBaseSettingInt(NUMBER, 2);
    SetBaseSettingInt(NUMBER, 3);
    EXPECT_EQ(GetSettingInt(NUMBER), 3);
    EXPECT_EQ(calls, "ab");
  }
  EXPECT_EQ(calls, "abb");
  EXPECT_EQ(GetConfigVersion(), version + 3);
  RemoveConfigListener(second);
}

TEST_F(ConfigStore, OnlyChangedLayersAreSavedAndTheirLoaderMayReadTheStore)
{
  int saves = 0;
  const auto add_layer = [&] {
    AddConfigLayer(
        std::make_unique<HookedLoader>(LocalGame, [&] { saves += GetSettingInt(NUMBER) != 0; }));
  };
  // A changed layer is saved when asked for, when another layer takes its place, when it is
  // removed and when the store is cleared. Clearing comes last, so no hook that refers to the
  // local count outlives the test.
  const std::function<void()> ways_of_saving[] = {
      SaveConfigLayers, add_layer, [] { RemoveConfigLayer(LocalGame); }, ClearConfigLayers};
  for (const auto& save : ways_of_saving)
  {
    saves = 0;
    add_layer();
    SaveConfigLayers();
    EXPECT_EQ(saves, 0);
    SetSettingInt(LocalGame, NUMBER, 1);
    save();
    EXPECT_EQ(saves, 1);
  }
}

TEST(SettingCache, AReaderGetsTheValueThatTheCacheKeeps)
{
  const auto check = [](auto&& cache) {
    EXPECT_FALSE(cache.Find(0));
    EXPECT_EQ(cache.Store(60, 6), 60u);
    // A value read at version 5 comes too late to replace the one from version 6, and the caller
    // is handed the kept 60.
    EXPECT_EQ(cache.Store(50, 5), 60u);
    EXPECT_EQ(cache.Find(6), 60u);
    EXPECT_FALSE(cache.Find(7));
    // The setting changed before its version was counted, and a second reader saw the new text.
    EXPECT_EQ(cache.Store(70, 6), 60u);
    EXPECT_EQ(cache.Find(6), 60u);
  };
  check(ConfigDetail::Cache<u32>());
  check(ConfigDetail::Cache<u64>());
}

TEST_F(ConfigStore, SettersReadersAndListenersMayRunTogether)
{
  constexpr s32 LAST = 3000;
  std::atomic<bool> done = false;
  // The listener changes a setting itself. Running it again for the same number writes the same
  // text, which is no change, so it settles.
  const auto listener = AddConfigListener(
      [] { SetVolatileSetting(TEXT, std::string(40, 'a' + GetSettingInt(NUMBER) % 26)); });

  const auto read = [&] {
    for (s32 latest = 0; !done; std::this_thread::yield())
    {
      const s32 number = GetSettingInt(NUMBER);
      // The setter only counts upwards, so a reader that sees a smaller number than before was
      // given a stale value.
      ASSERT_GE(number, std::exchange(latest, number));
      const std::string text = GetSettingString(TEXT);
      ASSERT_EQ(text, std::string(text.size(), text[0]));
    }
  };
  const auto churn = [&] {
    for (int round = 0; round < 300; ++round)
    {
      const auto handle = AddConfigListener([] {});
      AddConfigLayer(std::make_unique<HookedLoader>(Movie));
      SaveConfigLayers();
      RemoveConfigLayer(Movie);
      RemoveConfigListener(handle);
    }
  };
  {
    const std::jthread threads[] = {std::jthread(read), std::jthread(read), std::jthread(churn)};
    for (s32 number = NUMBER.GetDefault(); number <= LAST; ++number)
    {
      SetBaseSettingInt(NUMBER, number);
      EXPECT_EQ(GetSettingInt(NUMBER), number);
    }
    // Must be set before the block ends, because the threads are joined there and the readers loop
    // until they see it.
    done = true;
  }
  EXPECT_EQ(GetSettingString(TEXT), std::string(40, 'a' + LAST % 26));
  RemoveConfigListener(listener);
}
