/*
 * Collects call times per named section and turns them into a text table. Sections enter
 * themselves in one registry when built and leave it when destroyed; Record adds to a section
 * under its own mutex. WriteTimingProfileReport takes and resets the figures of the registered
 * sections once in 60 calls and hands back the stored text otherwise. The registry's mutex is
 * taken before a section's, never the other way round.
 */
#include "Common/TimingProfile.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "Common/Timer.h"

namespace
{
constexpr int CALLS_PER_REPORT = 60;

struct Registry
{
  std::mutex mutex;
  std::vector<TimingSection*> sections;
  u64 last_report_us = 0;
  std::string report;
  int calls_until_report = 0;
};

// Built on first use, so a section with static storage can register from its constructor whatever
// the initialization order.
Registry& GetRegistry()
{
  static Registry registry;
  return registry;
}

struct Row
{
  std::string_view name;
  TimingSection::Statistics statistics;
};

std::string FormatRow(const Row& row, std::size_t name_width, u64 window_us)
{
  const auto [calls, total, squares, min, max] = row.statistics;
  const double share = window_us == 0 ? 0 : total * 100.0 / window_us;
  const double average = calls == 0 ? 0 : double(total) / calls;
  // Mean of the squares less the square of the mean: calls of 2 and 4 us give 20 / 2 - 3 * 3 = 1.
  // Rounding can push it just below zero, hence the clamp before the root.
  const double variance = calls == 0 ? 0 : double(squares) / calls - average * average;
  return fmt::format("{:<{}} {:>8} {:>8} {:>11g} {:>8} {:>11.2f} {:>11.2f} {:>8}\n", row.name,
                     name_width, calls, total, share, calls == 0 ? 0 : min, average,
                     std::sqrt(std::max(variance, 0.0)), max);
}

std::string BuildReport(const std::vector<TimingSection*>& sections, u64 window_us)
{
  std::vector<Row> rows;
  std::size_t name_width = 0;
  for (TimingSection* const section : sections)
  {
    rows.push_back({section->GetName(), section->Take()});
    name_width = std::max(name_width, section->GetName().size());
  }
  std::ranges::stable_sort(rows, std::greater(),
                           [](const Row& row) { return row.statistics.total; });

  std::string report =
      fmt::format("{:<{}} {:>8} {:>8} {:>11} {:>8} {:>11} {:>11} {:>8} / usec\n", "", name_width,
                  "calls", "sum", "rel", "min", "avg", "stdev", "max");
  for (const Row& row : rows)
    report += FormatRow(row, name_width, window_us);
  return report;
}
}  // namespace

TimingSection::TimingSection(std::string name) : m_name(std::move(name))
{
  const std::lock_guard lock(GetRegistry().mutex);
  GetRegistry().sections.push_back(this);
}

// Waits for a report in progress, whose rows point at the section's name.
TimingSection::~TimingSection()
{
  Registry& registry = GetRegistry();
  const std::lock_guard lock(registry.mutex);
  std::erase(registry.sections, this);
  if (registry.sections.empty())
    registry.report.clear();
}

void TimingSection::Record(u64 microseconds)
{
  const std::lock_guard lock(m_mutex);
  ++m_statistics.calls;
  m_statistics.total += microseconds;
  m_statistics.squares += microseconds * microseconds;
  m_statistics.min = std::min(m_statistics.min, microseconds);
  m_statistics.max = std::max(m_statistics.max, microseconds);
}

TimingSection::Statistics TimingSection::Take()
{
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_statistics, {});
}

std::string WriteTimingProfileReport()
{
  Registry& registry = GetRegistry();
  const std::lock_guard lock(registry.mutex);
  if (registry.calls_until_report-- > 0)
    return registry.report;

  // The counter starts at 0, so call 1 builds a table, and so do calls 61 and 121.
  registry.calls_until_report = CALLS_PER_REPORT - 1;
  if (!registry.sections.empty())
  {
    const u64 now = Common::Timer::NowUs();
    registry.report =
        BuildReport(registry.sections, now - std::exchange(registry.last_report_us, now));
  }
  return registry.report;
}
