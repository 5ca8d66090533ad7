/*
 * Gathers 100 frames at a time: Restart sets when the first window opens, and Add opens it, fills
 * it and schedules the next.
 */
#include "Core/Analytics/PerformanceSampler.h"

#include <utility>

#include "Common/Crypto/Random.h"

namespace
{
using namespace std::chrono_literals;

constexpr size_t WINDOW_SAMPLES = 100;
constexpr auto FIRST_DELAY = 5min;
constexpr auto INTERVAL = 30min;
constexpr std::chrono::microseconds MOST_JITTER = 3min;

std::chrono::microseconds Jitter()
{
  // From 0 to just under 3 minutes, so the first window opens 5 to 8 minutes into a game.
  return std::chrono::microseconds(Random::GenerateValue<u64>() % MOST_JITTER.count());
}
}  // namespace

void PerformanceSampler::Restart(TimePoint now)
{
  m_next_window = now + FIRST_DELAY + Jitter();
  m_sampling = false;
  m_samples.clear();
}

std::optional<std::vector<FrameSample>> PerformanceSampler::Add(const FrameSample& sample,
                                                                TimePoint now)
{
  if (now >= m_next_window)
  {
    // Counted from this window's opening, not from its end.
    m_next_window = now + INTERVAL + Jitter();
    m_sampling = true;
  }
  if (m_sampling)
    m_samples.push_back(sample);
  if (m_samples.size() < WINDOW_SAMPLES)
    return std::nullopt;
  m_sampling = false;
  return std::exchange(m_samples, {});
}
