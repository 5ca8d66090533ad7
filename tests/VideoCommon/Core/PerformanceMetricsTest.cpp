/*
 * Checks how frame times become rates, averages, logs and emulation speed. Most tests advance a
 * clock of their own, which makes intervals exact, and pass its time points to a tracker or to the
 * speed markers; CountFrame and CountVBlank take no time and use the real clock. A tracker
 * collects intervals through Count and digests them in Update, so its results are read after an
 * update.
 */
#include "VideoCommon/UI/PerformanceMetrics.h"

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Support/AllocationCount.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace
{
using namespace std::chrono_literals;

class Performance : public VideoTest
{
protected:
  // The clock keeps its value between calls, so the first interval of a new batch joins on to the
  // last one.
  void Feed(FrameTimeTracker& tracker, int count, FrameTimeTracker::Duration interval)
  {
    for (int i = 0; i < count; ++i)
      tracker.Count(m_now += interval);
    tracker.Update();
  }

  FrameTimeTracker::Clock::time_point m_now;
};

TEST_F(Performance, RatesSettleWithinTheWindowAndIgnorePauses)
{
  FrameTimeTracker tracker;
  Feed(tracker, 300, 20ms);
  // The window holds one second, so of 300 intervals of 20 ms only the last 50 remain.
  EXPECT_EQ(tracker.GetIntervals().size(), 50u);
  EXPECT_NEAR(tracker.GetRate(), 50.0, 0.01);

  // After the interruption the hour that follows must not count as a frame time. Equal numbers of
  // 30 and 20 ms then average 25 ms, a rate of 40, and each lies 5 ms from the mean.
  tracker.Interrupt();
  Feed(tracker, 1, 1h);
  for (int i = 0; i < 100; ++i)
  {
    Feed(tracker, 1, 30ms);
    Feed(tracker, 1, 20ms);
  }
  EXPECT_NEAR(tracker.GetRate(), 40.0, 0.5);
  EXPECT_EQ(tracker.GetAverageInterval(), 25ms);
  EXPECT_NEAR(double(tracker.GetDeviation() / 1us), 5000.0, 1.0);

  FrameTimeTracker patient(std::nullopt, 1h);
  Feed(patient, 5000, 1ms);
  // Five seconds cannot fill a window of an hour, so here the fixed maximum limits the number of
  // intervals.
  EXPECT_EQ(patient.GetIntervals().size(), FrameTimeTracker::MAX_INTERVALS);
}

TEST_F(Performance, IntervalsAreLoggedOnceAskedFor)
{
  const std::string path = File::GetUserPath(UserPathIndex::LogsDir) + "times.txt";
  // The log must replace these contents, not add to them. The three intervals counted before
  // logging is switched on must be missing too.
  m_folder.Write("Logs/times.txt", "from an earlier run\n");
  {
    FrameTimeTracker tracker("times.txt");
    Feed(tracker, 3, 1ms);
    g_active_video_config.LogRenderTimeToFile = true;
    Feed(tracker, 2, 16'683'350ns);
  }

  std::string log;
  ASSERT_TRUE(File::ReadFileToString(path, log));
  // A text file has the host's line ends.
  std::erase(log, '\r');
  EXPECT_EQ(log, "16.68335000\n16.68335000\n");
}

TEST_F(Performance, RatesAreKnownWithoutAUI)
{
  PerformanceMetrics metrics;
  for (int frame = 0; frame < 3; ++frame)
  {
    // Waits until the clock has moved on, since two frames at the same instant would have no
    // interval to compute a rate from.
    for (const auto start = PerformanceMetrics::Clock::now();
         PerformanceMetrics::Clock::now() == start;)
    {
    }
    metrics.CountVBlank();
    metrics.CountFrame();
  }
  EXPECT_GT(metrics.GetFPS(), 0.0);
  EXPECT_GT(metrics.GetVPS(), 0.0);
}

// What runs at each frame, field and speed marker takes no memory once the windows have filled,
// the writing of the logs included.
TEST_F(Performance, CountingAndDigestingAllocateNothingOnceTheWindowsHaveFilled)
{
  m_folder.Write("Logs/times.txt", "");
  g_active_video_config.LogRenderTimeToFile = true;
  FrameTimeTracker frames("times.txt");
  PerformanceMetrics metrics;
  u64 ticks = 0;
  const auto run_a_second = [&] {
    for (int millisecond = 0; millisecond < 1000; ++millisecond)
    {
      frames.Count(m_now += 1ms);
      if (millisecond % 16 == 0)
        frames.Update();
      metrics.CountVBlank();
      metrics.CountThrottleSleep(250us);
      metrics.CountPerformanceMarker(ticks += 1000, 1'000'000, m_now);
    }
  };
  // Two seconds fill the windows, and whatever memory that takes is not counted.
  run_a_second();
  run_a_second();

  const u64 before = Support::CountAllocationsOfThisThread();
  run_a_second();
  run_a_second();
  EXPECT_EQ(Support::CountAllocationsOfThisThread() - before, 0u);
  EXPECT_NEAR(frames.GetRate(), 1000.0, 1.0);
  EXPECT_DOUBLE_EQ(metrics.GetSpeed(), 1.0);
  // Of each millisecond 0.25 is slept, leaving 0.75 of work, so full speed could be 1 / 0.75 = 4 /
  // 3.
  EXPECT_DOUBLE_EQ(metrics.GetMaxSpeed(), 4.0 / 3.0);
}

TEST_F(Performance, SpeedSurvivesAChangeOfClockAndForgetsThePast)
{
  PerformanceMetrics metrics;
  u64 ticks = 0;
  // Steps of 100 ms, of which the throttle sleeps 75.
  const auto run = [&](int steps, u32 ticks_per_step, u32 clock) {
    for (int i = 0; i < steps; ++i)
    {
      metrics.CountThrottleSleep(75ms);
      metrics.CountPerformanceMarker(ticks += ticks_per_step, clock, m_now += 100ms);
    }
  };

  // 100 ticks at 1000 per second are 100 ms of emulated time in 100 ms. With 75 of them slept, the
  // work takes 25, hence a maximum speed of 4.
  run(20, 100, 1000);
  EXPECT_DOUBLE_EQ(metrics.GetSpeed(), 1.0);
  EXPECT_DOUBLE_EQ(metrics.GetMaxSpeed(), 4.0);

  // The new clock is passed before the old one. The markers already in the window were counted at
  // 1000 ticks per second and must keep their meaning when the next ones come at 8000.
  metrics.AdjustClockSpeed(ticks, 8000, 1000);
  run(1, 800, 8000);
  EXPECT_DOUBLE_EQ(metrics.GetSpeed(), 1.0);

  // 400 ticks at 8000 per second are 50 ms in each 100. Ten steps make a full second, after which
  // no step at full speed may still weigh in.
  run(10, 400, 8000);
  EXPECT_DOUBLE_EQ(metrics.GetSpeed(), 0.5);
}
}  // namespace
