/*
 * Tests the log manager, alerts, assertion reports and the timing report. The logging fixture sets
 * up a configuration and a scratch user folder with an older log file, and each test picks its
 * settings, starts the manager and reads the file back after shutdown. The alert tests capture
 * what would be shown and what is logged, and the timing test depends on an exact number of calls.
 */
#include <chrono>
#include <regex>

#include <gmock/gmock.h>

#include "Common/Assert.h"
#include "Common/Config/ConfigLayer.h"
#include "Common/FileUtil.h"
#include "Common/Logging/LogManager.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/StringUtil.h"
#include "Common/TimingProfile.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

using namespace Common::Log;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

namespace
{
class Logging : public testing::Test
{
protected:
  struct CountingLoader : ConfigLayerLoader
  {
    explicit CountingLoader(int& count) : ConfigLayerLoader(ConfigLayerId::Base), saves(count) {}
    void Load(ConfigLayer&) override {}
    // Refers to the fixture's m_saves, so the layer must be gone before the fixture's members are.
    void Save(const ConfigLayer&) override { ++saves; }
    int& saves;
  };

  Logging()
  {
    InitConfig();
    AddConfigLayer(std::make_unique<CountingLoader>(m_saves));
    // Written before the manager starts, so that the tests can tell appending from overwriting.
    m_user.Write("Logs/corvane.log", "earlier run\n");
    Set("Options", "WriteToFile", "True");
    Set("Options", "WriteToConsole", "False");
    Set("Logs", "Host GPU", "True");
  }

  ~Logging() override
  {
    // Shutdown stores the flags in the configuration, so the layers must still exist. It runs a
    // second time after a test that has already shut the manager down.
    LogManager::Shutdown();
    ClearConfigLayers();
  }

  static void Set(const char* section, const char* key, const char* text,
                  ConfigLayerId layer = ConfigLayerId::Base)
  {
    SetSettingValueText(layer, {ConfigSystem::Logger, section, key}, text);
  }

  std::vector<std::string> LinesAfterShutdown()
  {
    // The file is read only after shutdown, when the manager is done with it. Line ends are made
    // the same on every platform before splitting.
    LogManager::Shutdown();
    return SplitString(ReplaceAll(m_user.Read("Logs/corvane.log"), "\r\n", "\n"), '\n');
  }

  Support::ScratchUserFolder m_user;
  int m_saves = 0;
};

int MinuteOfTheHour()
{
  // The log time starts with the minute of the hour, so this can be compared with the first number
  // of a line.
  return std::chrono::system_clock::now().time_since_epoch() / std::chrono::minutes(1) % 60;
}

TEST_F(Logging, LinesAreAppendedWithTimeSourceLevelAndType)
{
  Set("Options", "Verbosity", "3");
  LogManager::Init();
  // The minute is taken on both sides of the call, as it may turn while the line is being written.
  const int minute_before = MinuteOfTheHour();
  LogArguments(LogLevel::Warning, LogType::HostGPU, "/x/Source/Core/Core/A.cpp", 55, "x {}", 7);
  const int minute_after = MinuteOfTheHour();

  const std::vector<std::string> lines = LinesAfterShutdown();
  ASSERT_THAT(lines, ElementsAre("earlier run", EndsWith(" Core/A.cpp:55 W[Host GPU]: x 7")));
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^\d\d:\d\d:\d\d\d Core)"))) << lines[1];
  EXPECT_THAT(std::stoi(lines[1]), testing::AnyOf(minute_before, minute_after));
}

TEST_F(Logging, VerbosityFollowsTheSettingWithinItsLimits)
{
  LogManager::Init();
  // The level is held between 1 and 4: 9 becomes 4 and 0 becomes 1. Text that is no number gives
  // 1.
  const std::pair<const char*, int> cases[] = {{"2", 2}, {"0x3", 3}, {"9", 4},
                                               {"0", 1}, {"4", 4},   {"abc", 1}};
  for (const auto& [text, highest] : cases)
  {
    // Changed while the manager runs, so the verbosity must follow the setting without a restart.
    Set("Options", "Verbosity", text);
    EXPECT_TRUE(IsEnabled(LogType::HostGPU, LogLevel(highest))) << text;
    EXPECT_FALSE(IsEnabled(LogType::HostGPU, LogLevel(highest + 1))) << text;
  }
}

TEST_F(Logging, UnwantedCallsEvaluateAndWriteNothing)
{
  int evaluated = 0;
  LOG_NOTICE(HostGPU, "before the manager {}", ++evaluated);
  LogManager::Init();
  // Unlike the verbosity, the type switches are taken over in Init, so this one comes too late.
  Set("Logs", "Video", "True");
  LOG_NOTICE(Video, "type enabled too late {}", ++evaluated);
  LOG_ERROR(HostGPU, "above the verbosity {}", ++evaluated);
  LOG_NOTICE(HostGPU, "wanted {}", ++evaluated);

  EXPECT_THAT(LinesAfterShutdown(), ElementsAre("earlier run", EndsWith("N[Host GPU]: wanted 1")));
  LOG_NOTICE(HostGPU, "after the manager {}", ++evaluated);
  // Five calls carry an increment, but only the wanted one may evaluate its arguments.
  EXPECT_EQ(evaluated, 1);
}

TEST_F(Logging, NothingReachesTheFileUnlessAsked)
{
  Set("Options", "WriteToFile", "False");
  LogManager::Init();
  LOG_NOTICE(HostGPU, "unseen");
  EXPECT_THAT(LinesAfterShutdown(), ElementsAre("earlier run"));
}

TEST_F(Logging, ShutdownSavesEveryFlagButNotOverridesOrTheVerbosity)
{
  // DVD is switched on in a higher layer. Storing that in Base would make a temporary override
  // permanent, so Base gets one flag fewer than there are types.
  Set("Logs", "DVD", "True", ConfigLayerId::Volatile);
  LogManager::Init();
  LogManager::Shutdown();

  const auto base = GetConfigLayer(ConfigLayerId::Base);
  EXPECT_EQ(m_saves, 1);
  EXPECT_EQ(base->FindSection(ConfigSystem::Logger, "Logs").size(), LOG_TYPE_COUNT - 1);
  // Never set by the test: shutdown writes out defaults too.
  EXPECT_EQ(base->GetValue({ConfigSystem::Logger, "Logs", "MemCard Manager"}), "False");
  EXPECT_EQ(base->GetValue({ConfigSystem::Logger, "Options", "WriteToWindow"}), "True");
  EXPECT_FALSE(base->Exists({ConfigSystem::Logger, "Logs", "DVD"}));
  EXPECT_FALSE(base->Exists({ConfigSystem::Logger, "Options", "Verbosity"}));
}

TEST(Alerts, StyleDecidesCaptionLevelAndWhetherDisablingHidesIt)
{
  const struct
  {
    AlertStyle style;
    const char* caption;
    LogLevel level;
    bool always_shown;
  } cases[] = {
      {AlertStyle::Information, "Information", LogLevel::Info, false},
      {AlertStyle::Question, "Question", LogLevel::Info, true},
      {AlertStyle::Warning, "Warning", LogLevel::Warning, false},
      {AlertStyle::Critical, "Critical", LogLevel::Error, true},
      {AlertStyle(7), "Unhandled caption", LogLevel::Info, false},
  };
  // The switch is global, so it is turned on again even when an assertion leaves the test early.
  const Common::ScopeGuard restore([] { Common::SetEnableAlert(true); });
  for (const auto& c : cases)
  {
    for (const bool enabled : {true, false})
    {
      SCOPED_TRACE(fmt::format("{}, enabled {}", c.caption, enabled));
      // This capture answers no to every alert it is shown.
      const Support::AlertCapture alerts(false);
      const Support::LogCapture log(LogType::DVD);
      Common::SetEnableAlert(enabled);
      const bool shown = enabled || c.always_shown;

      // A shown alert returns the captured no, while a hidden one returns true as if the user had
      // agreed. The log gets the text either way, and without arguments the braces stay as they
      // are.
      EXPECT_EQ(Common::ShowAlert(true, LogType::DVD, c.style, "f", 1, "a {} b"), !shown);
      EXPECT_EQ(alerts.Count("a {} b"), shown);
      ASSERT_THAT(log.Texts(), ElementsAre(std::string(c.caption) + ": a {} b"));
      EXPECT_EQ(log.Messages()[0].level, c.level);
    }
  }
}

TEST(Alerts, AssertionReportsNameTheCheckAndContinueOnYes)
{
  const Support::AlertCapture alerts;
  // Names the line of the first ASSERT below, and the second is expected at line + 1, so these
  // statements must stay on consecutive lines.
  const int line = __LINE__ + 1;
  ASSERT(line < 0);
  ASSERT_MSG(JIT, line == 0, "Too far ({:#x})", 32);
  ASSERT(line > 0);

  const auto report = [](const char* message, const char* condition, int at) {
    return fmt::format("An error occurred.\n\n{}  Condition: {}\n  File: {}\n  Line: {}\n"
                       "  Function: TestBody\n\nIgnore and continue?",
                       message, condition, __FILE__, at);
  };
  EXPECT_THAT(alerts.Texts(), ElementsAre(report("", "line < 0", line),
                                          report("Too far (0x20)\n\n", "line == 0", line + 1)));
}

TEST(Alerts, NonBlockingHandlerOnlyAgreesToContinuePastWarnings)
{
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Common::NonBlockingAlertHandler("A", "b", true, AlertStyle::Warning));
  // Only a warning that asks a yes or no question gets a yes; one without a question gets false,
  // and so does another style.
  EXPECT_FALSE(Common::NonBlockingAlertHandler("A", "c", false, AlertStyle::Warning));
  EXPECT_FALSE(Common::NonBlockingAlertHandler("A", "d", true, AlertStyle::Question));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("A: b"));
}

TEST(TimingProfile, ReportsEverySixtiethCallLargestTotalFirst)
{
  // With no sections there is nothing to report. Sixty calls make a whole round, so the next call
  // writes a fresh report.
  for (int i = 0; i < 60; ++i)
    ASSERT_THAT(WriteTimingProfileReport(), IsEmpty());

  TimingSection idle("idle"), draw("drawing");
  draw.Record(10);
  draw.Record(30);
  const std::string report = WriteTimingProfileReport();
  const std::vector<std::string> lines = SplitString(report, '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      "           calls      sum         rel      min         avg       stdev      max / usec");
  EXPECT_THAT(lines[1], testing::StartsWith("drawing        2       40 "));
  // For 10 and 30 the average is 20 and both lie 10 away from it, so the deviation is 10.
  EXPECT_THAT(lines[1], EndsWith("      10       20.00       10.00       30"));
  EXPECT_EQ(lines[2],
            "idle           0        0           0        0        0.00        0.00        0");

  // The next 59 calls repeat the finished report; the one after them writes a new one, whose
  // counts start again from zero.
  for (int i = 1; i < 60; ++i)
    ASSERT_EQ(WriteTimingProfileReport(), report);
  EXPECT_THAT(WriteTimingProfileReport(), testing::HasSubstr("drawing        0        0 "));
  // Completes the third round of sixty, so a repeated run of this test starts at the same point.
  for (int i = 1; i < 60; ++i)
    WriteTimingProfileReport();
}
}  // namespace
