/*
 * Checks how a report encodes its values, how the player's identity is made and scoped to a game,
 * what a game's report says of the settings, and when frames are sampled. Reports are compared as
 * bytes, so one test builds its expected pairs with the same builder. The identity test starts
 * from an empty user folder, so the first CorvaneAnalytics has to make the ID that the second one
 * finds.
 */
#include <algorithm>
#include <climits>

#include "Common/Text/Hex.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/Analytics/ReportContents.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "SettingsFixture.h"

using namespace std::chrono_literals;
using Analytics = SettingsFixture;

TEST(AnalyticsReport, ValuesAreEncodedByType)
{
  const auto encoded = [](const auto& value) {
    const std::string report = HexOfBytes(AnalyticsReportBuilder().Add("k", value).GetBytes());
    EXPECT_THAT(report, testing::StartsWith("0100016b"));
    return report.substr(8);
  };
  EXPECT_EQ(encoded("ab"), "00026162");
  EXPECT_EQ(encoded(true), "01ff");
  // Integers go out seven bits at a time, lowest first, and the top bit tells that more follow.
  // 300 is 2 * 128 + 44, which gives ac and then 02.
  EXPECT_EQ(encoded(300u), "02ac02");
  EXPECT_EQ(encoded(0), "03ff00");
  // A signed value has a sign byte before its magnitude, 00 for a negative one. The magnitude 2^31
  // is four empty groups of seven bits and then 8.
  EXPECT_EQ(encoded(INT_MIN), "03008080808008");
  EXPECT_EQ(encoded(1.0f), "040000803f");
  EXPECT_EQ(encoded(std::vector<u32>{127, 128}), "82027f8001");
}

TEST_F(Analytics, TheIdentityIsMadeOnceAndSaved)
{
  const std::string scoped = CorvaneAnalytics().GameScopedId("GQZE4K");
  const std::string id = GetSetting(Config::Analytics::ID);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_THAT(ReadText("Config/Corvane.ini"), testing::HasSubstr("ID = " + id));

  const CorvaneAnalytics analytics;
  EXPECT_EQ(analytics.GameScopedId("GQZE4K"), scoped);

  // A new identity is taken up when reporting is switched. This is the SHA-1 of "abc".
  SetBaseSetting(Config::Analytics::ID, "a");
  // The ID has to be set first, because the existing object reads it when this setting changes.
  // The hash covers ID and game ID joined, "a" + "bc", and its first eight bytes are kept.
  SetBaseSetting(Config::Analytics::Enabled, true);
  EXPECT_EQ(analytics.GameScopedId("bc"), "a9993e364706816a");
}

TEST_F(Analytics, AGamesReportTellsWhatTheSettingsAmountTo)
{
  SetVolatileSetting(Config::Graphics::EFBToTextureEnable, false);
  SetVolatileSetting(Config::Graphics::VertexRounding, true);
  SetVolatileSetting(Config::Graphics::ShaderCompilationMode,
                     ShaderCompilationMode::AsynchronousUberShaders);
  AnalyticsReportBuilder report;
  DescribeEmulation(report);

  const auto holds = [&](const char* key, const auto& value) {
    // A report of one pair differs from a pair inside a longer report by its first byte, which is
    // dropped before the search.
    const std::vector<u8> pair = AnalyticsReportBuilder().Add(key, value).GetBytes();
    return !std::ranges::search(report.GetBytes(), std::span(pair).subspan(1)).empty();
  };
  EXPECT_TRUE(holds("cfg-gfx-efb-copy-ram", true));
  EXPECT_TRUE(holds("cfg-gfx-shader-compilation-mode", "async-ubershaders"));
  EXPECT_TRUE(holds("cfg-gfx-anisotropy", -1));
  // Rounding does nothing at the native resolution.
  EXPECT_TRUE(holds("cfg-gfx-vertex-rounding", false));
}

TEST(PerformanceSampler, WindowsOfAHundredFramesOpenOnSchedule)
{
  PerformanceSampler sampler;
  const auto count_sampled = [&](std::chrono::seconds time) {
    size_t count = 0;
    for (int frame = 0; frame < 250; ++frame)
      count += sampler.Add({1.0, 1, 1}, PerformanceSampler::TimePoint(time))
                   .value_or(std::vector<FrameSample>())
                   .size();
    return count;
  };
  sampler.Restart({});
  EXPECT_EQ(count_sampled(5min - 1s), 0u);
  EXPECT_EQ(count_sampled(8min), 100u);
  // The next window opens 30 minutes after the last one ran, at 8 + 30 = 38 minutes. Counted from
  // the 5 minutes when it fell due, it would already be open here.
  EXPECT_EQ(count_sampled(38min - 1s), 0u);
  EXPECT_EQ(count_sampled(41min), 100u);
}
