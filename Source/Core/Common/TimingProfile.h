// Statistics of named stretches of code, for the on-screen statistics.

#pragma once

#include <limits>
#include <mutex>
#include <string>

#include "Common/CommonTypes.h"

// Is part of the report for as long as it lives.
class TimingSection
{
public:
  struct Statistics
  {
    u64 calls = 0;
    u64 total = 0;
    u64 squares = 0;
    u64 min = std::numeric_limits<u64>::max();
    u64 max = 0;
  };

  explicit TimingSection(std::string name);
  ~TimingSection();

  const std::string& GetName() const { return m_name; }

  void Record(u64 microseconds);

  // What was recorded since the last time.
  Statistics Take();

private:
  std::string m_name;
  std::mutex m_mutex;
  Statistics m_statistics;
};

// Meant to be called once a frame: it builds a new table on every 60th call and repeats the last
// one in between. Empty when there are no sections.
std::string WriteTimingProfileReport();
