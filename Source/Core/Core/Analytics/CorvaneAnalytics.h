// Usage reports about the host, the running game and its odd habits. They are built in full and
// then discarded: nothing is sent. Any thread may report.

#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/Network/AnalyticsReport.h"
#include "Core/Analytics/PerformanceSampler.h"
#include "Core/Analytics/Quirks.h"

class AnalyticsReporter;

class CorvaneAnalytics
{
public:
  static CorvaneAnalytics& Instance();

  CorvaneAnalytics();
  ~CorvaneAnalytics();

  void ReportGameStart();
  // Cheap after the first time in a game.
  void ReportQuirk(QuirkId quirk);
  void ReportPerformanceInfo(const FrameSample& sample);

  // Tells this user's reports about one game apart, without linking them to other games.
  std::string GameScopedId(std::string_view game_id) const;

private:
  void ApplySettings();
  AnalyticsReportBuilder StartReport(const char* type) const;
  void SubmitReport(const AnalyticsReportBuilder& report);

  const std::unique_ptr<AnalyticsReporter> m_reporter;
  const AnalyticsReportBuilder m_base_report;
  u64 m_listener = 0;
  bool m_enabled = false;
  std::array<std::atomic<bool>, NUM_QUIRKS> m_reported_quirks{};

  // Guards the fields below.
  mutable std::mutex m_mutex;
  std::string m_unique_id;
  AnalyticsReportBuilder m_game_report;
  PerformanceSampler m_sampler;
};
