/*
 * Builds usage reports and hands them to the reporter. A game start copies the base report, adds
 * the game, its scoped identifier and the emulation's settings, and keeps the result as the stem
 * of later quirk and performance reports. StartReport copies that stem under the mutex, and
 * SubmitReport takes the mutex again to pass the bytes on. The mutex is not recursive, so a method
 * must let go of it before calling either of them.
 */
#include "Core/Analytics/CorvaneAnalytics.h"

#include <fmt/format.h>

#include "Common/Crypto/Random.h"
#include "Common/Crypto/SHA1.h"
#include "Common/Math/MathUtil.h"
#include "Common/Network/AnalyticsReporter.h"
#include "Common/Text/Hex.h"
#include "Core/Analytics/ReportContents.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/InterfaceSettings.h"

namespace
{
constexpr char ENDPOINT[] = "https://analytics.corvane.invalid/report";
constexpr size_t SCOPED_ID_BYTES = 8;

// Two 64-bit numbers, each padded to 16 hex digits, give 32 characters; a number of 0xab becomes
// 00000000000000ab. Without a base layer the identifier is not stored.
std::string CreateIdentity()
{
  const std::string id =
      fmt::format("{:016x}{:016x}", Random::GenerateValue<u64>(), Random::GenerateValue<u64>());
  // Tools run the emulator without the user's settings.
  if (GetConfigLayer(ConfigLayerId::Base))
  {
    SetBaseSettingText(Config::Analytics::ID, id);
    SaveConfigLayers();
  }
  return id;
}
}  // namespace

CorvaneAnalytics& CorvaneAnalytics::Instance()
{
  static CorvaneAnalytics analytics;
  return analytics;
}

CorvaneAnalytics::CorvaneAnalytics()
    : m_reporter(std::make_unique<AnalyticsReporter>()), m_base_report(BuildBaseReport())
{
  ApplySettings();
  m_listener = AddConfigListener([this] {
    if (m_enabled != GetSettingBool(Config::Analytics::Enabled))
      ApplySettings();
  });
}

CorvaneAnalytics::~CorvaneAnalytics()
{
  // The listener captures this, so it has to go before the object does.
  RemoveConfigListener(m_listener);
}

void CorvaneAnalytics::ApplySettings()
{
  // Updated first, so that the listener finds no difference if storing a new identifier below
  // should notify it.
  m_enabled = GetSettingBool(Config::Analytics::Enabled);
  m_reporter->ReplaceBackend(m_enabled ? std::make_shared<HttpAnalyticsBackend>(ENDPOINT)
                                       : nullptr);

  std::string id = GetSettingString(Config::Analytics::ID);
  if (id.empty())
    id = CreateIdentity();
  std::lock_guard lock(m_mutex);
  m_unique_id = std::move(id);
}

std::string CorvaneAnalytics::GameScopedId(std::string_view game_id) const
{
  std::lock_guard lock(m_mutex);
  // The same user and game give the same digest each time. Of its 20 bytes, 8 are kept, which
  // makes 16 hex digits.
  const std::string text = m_unique_id + std::string(game_id);
  const SHA1::Hash digest = SHA1::Digest(text.data(), text.size());
  return HexOfBytes(std::span(digest).first<SCOPED_ID_BYTES>());
}

void CorvaneAnalytics::ReportGameStart()
{
  const std::string game_id = ConfigManager::GetInstance().GetGameID();
  AnalyticsReportBuilder report = m_base_report;
  report.Add("gameid", game_id).Add("id", GameScopedId(game_id));
  DescribeEmulation(report);
  {
    // GameScopedId has locked and released the mutex by now; calling it inside this block would
    // deadlock.
    std::lock_guard lock(m_mutex);
    m_game_report = std::move(report);
    m_sampler.Restart(std::chrono::steady_clock::now());
  }
  SubmitReport(StartReport("game-start"));

  for (std::atomic<bool>& reported : m_reported_quirks)
    reported = false;
}

void CorvaneAnalytics::ReportQuirk(QuirkId quirk)
{
  std::atomic<bool>& reported = m_reported_quirks[size_t(quirk)];
  // The plain load keeps repeats cheap. When two threads both see false, exchange returns false to
  // just one of them, which reports.
  if (!reported.load(std::memory_order_relaxed) && !reported.exchange(true))
    SubmitReport(StartReport("quirk").Add("quirk", GetQuirkName(quirk)));
}

void CorvaneAnalytics::ReportPerformanceInfo(const FrameSample& sample)
{
  std::unique_lock lock(m_mutex);
  const auto window = m_sampler.Add(sample, std::chrono::steady_clock::now());
  lock.unlock();
  if (!window)
    return;

  std::vector<u32> speeds, primitives, draw_calls;
  for (const FrameSample& frame : *window)
  {
    // Reported in thousandths: a speed of 0.5 becomes 500.
    speeds.push_back(Common::SaturatingCast<u32>(frame.speed * 1000));
    primitives.push_back(frame.primitives);
    draw_calls.push_back(frame.draw_calls);
  }
  SubmitReport(StartReport("performance")
                   .Add("speed", speeds)
                   .Add("prims", primitives)
                   .Add("draw-calls", draw_calls));
}

AnalyticsReportBuilder CorvaneAnalytics::StartReport(const char* type) const
{
  std::lock_guard lock(m_mutex);
  return AnalyticsReportBuilder(m_game_report).Add("type", type);
}

void CorvaneAnalytics::SubmitReport(const AnalyticsReportBuilder& report)
{
  std::lock_guard lock(m_mutex);
  m_reporter->Submit(report.GetBytes());
}
