/*
 * Drives the event scheduler, the timers built on it and the speed limiter with made-up time, and
 * compares what comes out with numbers worked out by hand. For the scheduler the test counts a
 * slice down itself, or lets a whole machine run, and a callback notes each firing in a list that
 * the fixture empties first. The timer tests run on the CPU cores and read the emulated clock. The
 * limiter gets each tick and each moment of host time as an argument, so those tests neither sleep
 * nor depend on the speed of the host.
 */
#include "Core/CoreTiming.h"

#include <algorithm>
#include <array>
#include <bit>
#include <thread>

#include <gtest/gtest.h>

#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/SpeedLimiter.h"
#include "Support/AlertCapture.h"
#include "Support/GuestRun.h"
#include "Support/Machine.h"
#include "Support/Snapshot.h"

namespace
{
using namespace std::chrono_literals;
using CoreTiming::SpeedLimiter;

// Compared member by member, so a whole vector of firings can be checked with one expectation for
// order, userdata and time.
struct Firing
{
  bool operator==(const Firing&) const = default;

  u64 userdata;
  // When the event was due.
  u64 ticks;
};
// Global because Record gets no pointer to the fixture. It outlives each test, so the fixture's
// constructor has to empty it.
std::vector<Firing> s_firings;

void Record(Core::System& system, u64 userdata, s64 cycles_late)
{
  // Taking off the lateness gives the tick the event was due, whatever the slice overshot: an
  // event for 130 that fires at 137 comes with a lateness of 7 and is noted as 130.
  s_firings.push_back({userdata, system.GetCoreTiming().GetTicks() - cycles_late});
}

// The test plays the CPU core: it counts the downcount down and calls Advance.
class Scheduler : public testing::Test
{
protected:
  // The settings go in at construction, so a derived fixture can have them in force before the
  // machine and its timing exist.
  explicit Scheduler(std::vector<std::string> settings = {}) : machine({.settings = settings})
  {
    s_firings.clear();
    // Begins the slice that the tests count down, at tick 0: 100 instructions later GetTicks gives
    // 100.
    timing.Advance();
  }

  void Execute(s32 instructions) { downcount -= instructions; }

  Support::Machine machine;
  CoreTiming::CoreTimingManager& timing = machine.GetSystem().GetCoreTiming();
  // A reference, so what the test takes off is seen by the timing code, and a slice which that
  // code shortens is seen by the test. The machine must be declared above the members that are
  // initialized from it.
  s32& downcount = machine.GetSystem().GetPPCState().downcount;
  CoreTiming::EventType* const event = timing.RegisterEvent("Recorded", Record);
};

TEST_F(Scheduler, EventsFireByTimeAndThenInTheOrderOfScheduling)
{
  // A type of its own, so that RemoveEvent can drop both of its events, one before and one after
  // the others, and leave the rest of the queue in order.
  CoreTiming::EventType* const removed = timing.RegisterEvent("Removed", Record);
  for (const u64 userdata : {3, 4, 5, 6})
    timing.ScheduleEvent(50'000, event, userdata);
  timing.ScheduleEvent(20, removed, 98);
  timing.ScheduleEvent(700, event, 2);
  // Already five ticks overdue when scheduled. It is noted as u64(-5), a huge number, and yet has
  // to fire first, so due times must be compared as signed.
  timing.ScheduleEvent(-5, event, 1);
  timing.ScheduleEvent(60'000, removed, 99);
  timing.RemoveEvent(removed);

  machine.RunTicks(100'000);
  const std::vector<Firing> expected = {{1, u64(-5)}, {2, 700},    {3, 50'000},
                                        {4, 50'000},  {5, 50'000}, {6, 50'000}};
  EXPECT_EQ(s_firings, expected);
}

TEST_F(Scheduler, AClockThatSlowsDownBringsEventsToOneTickInTheOrderOfScheduling)
{
  // Halving the time left makes 1001 into 500, rounded down, and 1000 into 500 as well. Event 1
  // was due after event 2 before the change, but now they tie and the order of scheduling decides.
  timing.ScheduleEvent(1001, event, 1);
  timing.ScheduleEvent(1000, event, 2);
  timing.AdjustClockSpeed(1, 2);

  machine.RunTicks(2'000);
  EXPECT_EQ(s_firings, (std::vector<Firing>{{1, 500}, {2, 500}}));
}

// What a callback schedules for the tick that is firing comes after what was already due then.
TEST_F(Scheduler, AnEventScheduledWhileEventsFireTakesItsTurnAfterThoseAlreadyDue)
{
  // Static, so that the lambda can use it without a capture and still pass as a plain callback.
  static CoreTiming::EventType* recorded;
  recorded = event;
  CoreTiming::EventType* const chain =
      timing.RegisterEvent("Chain", [](Core::System& system, u64 userdata, s64 cycles_late) {
        Record(system, userdata, cycles_late);
        system.GetCoreTiming().ScheduleEvent(0, recorded, 4);
        system.GetCoreTiming().ScheduleEvent(50, recorded, 5);
      });
  // At tick 100 the chain adds 4 for the same tick, behind 2, and 5 for tick 150, behind 3, which
  // was scheduled earlier.
  timing.ScheduleEvent(100, chain, 1);
  timing.ScheduleEvent(100, event, 2);
  timing.ScheduleEvent(150, event, 3);

  machine.RunTicks(1'000);
  EXPECT_EQ(s_firings, (std::vector<Firing>{{1, 100}, {2, 100}, {4, 100}, {3, 150}, {5, 150}}));
}

// A state lists the events in the order in which they fire, and brings back the order of those
// due at the same tick; what is scheduled after loading comes after them.
TEST_F(Scheduler, AStateKeepsTheOrderOfEventsDueAtTheSameTick)
{
  // The high half makes each userdata a byte pattern that is unlikely to turn up elsewhere in the
  // state, so its place can be found by searching.
  constexpr u64 FIRST = 0x5EED'0000'0000'0000;
  for (const auto& [ticks, userdata] :
       {std::pair{300, FIRST + 1}, {200, FIRST + 2}, {300, FIRST + 3}, {200, FIRST + 4}})
  {
    timing.ScheduleEvent(ticks, event, userdata);
  }
  const std::vector<u8> saved = Support::Save(timing);
  // Gives the offset of the value's bytes in the state, or the size of the state if they are not
  // there, which the ASSERT_LT below catches.
  const auto position = [&saved](u64 userdata) {
    const auto bytes = std::bit_cast<std::array<u8, sizeof(userdata)>>(userdata);
    return std::ranges::search(saved, bytes).begin() - saved.begin();
  };
  const std::array<u64, 4> firing_order = {FIRST + 2, FIRST + 4, FIRST + 1, FIRST + 3};
  for (size_t i = 0; i < firing_order.size(); ++i)
  {
    ASSERT_LT(position(firing_order[i]), std::ssize(saved)) << i;
    if (i != 0)
    {
      EXPECT_LT(position(firing_order[i - 1]), position(firing_order[i])) << i;
    }
  }

  // Empties the queue but leaves the type registered, so the four events that fire below can have
  // come only from the state.
  timing.RemoveEvent(event);
  ASSERT_TRUE(Support::Load(timing, saved));
  timing.ScheduleEvent(300, event, FIRST + 5);
  machine.RunTicks(1'000);
  EXPECT_EQ(s_firings, (std::vector<Firing>{{FIRST + 2, 200},
                                            {FIRST + 4, 200},
                                            {FIRST + 1, 300},
                                            {FIRST + 3, 300},
                                            {FIRST + 5, 300}}));
}

// At tick 100 an event 30 ticks away cuts the slice to 30, and the 500 asked for next must not
// lengthen it again. The ticks already spent stay counted, or GetTicks would jump.
TEST_F(Scheduler, AnEventWithinTheSliceShortensItWithoutMovingTheTime)
{
  Execute(100);
  timing.ScheduleEvent(30, event);
  EXPECT_EQ(downcount, 30);
  timing.ShortenSlice(500);
  EXPECT_EQ(downcount, 30);
  EXPECT_EQ(timing.GetTicks(), 100u);

  // The last block of a slice overshoots.
  Execute(37);
  // The downcount is at -7 here. A negative length must not alter the time that has passed:
  // Advance still arrives at 137, and the event due at 130 fires 7 ticks late.
  timing.ShortenSlice(-10);
  timing.Advance();
  EXPECT_EQ(timing.GetTicks(), 137u);
  EXPECT_EQ(s_firings, (std::vector<Firing>{{0, 130}}));
}

// Of the 900 ticks, 10 are executed and the other 890 are skipped and booked as idle. The event
// itself fires in Advance, which has to follow.
TEST_F(Scheduler, IdlingSkipsToTheNextEvent)
{
  timing.ScheduleEvent(900, event);
  Execute(10);
  timing.Idle();
  timing.Advance();
  EXPECT_EQ(timing.GetTicks(), 900u);
  EXPECT_EQ(timing.GetIdleTicks(), 890u);
  EXPECT_EQ(s_firings.size(), 1u);
}

TEST_F(Scheduler, AnotherThreadsEventCountsFromTheEndOfTheSlice)
{
  // Joined at once, so the event is certain to be queued before Advance. Its 40 ticks count from
  // tick 200, where the slice ends, which makes it due at 240 and not at 40.
  std::thread([&] { timing.ScheduleEvent(40, event, 7, CoreTiming::FromThread::Any); }).join();
  Execute(200);
  timing.Advance();
  EXPECT_EQ(downcount, 40);
  Execute(40);
  timing.Advance();
  EXPECT_EQ(s_firings, (std::vector<Firing>{{7, 240}}));
}

TEST_F(Scheduler, ANameCanBeRegisteredOnlyOnce)
{
  const Support::AlertCapture alerts;
  // The second registration hands back the existing type and raises an alert, which the capture
  // has to be in place to receive.
  EXPECT_EQ(timing.RegisterEvent("Recorded", nullptr), event);
  EXPECT_TRUE(alerts.Contains("\"Recorded\" is already registered"));
}

class OverclockedScheduler : public Scheduler
{
protected:
  OverclockedScheduler() : Scheduler({"Main.Core.OverclockEnable=True", "Main.Core.Overclock=4"}) {}
};

TEST_F(OverclockedScheduler, MoreInstructionsFitIntoTheSameTime)
{
  timing.ScheduleEvent(1000, event);
  // At four times the clock 1000 ticks hold 4000 instructions, and 2000 of them take 500 ticks.
  // The downcount is in instructions, whereas events and GetTicks are in ticks.
  EXPECT_EQ(downcount, 4000);
  Execute(2000);
  EXPECT_EQ(timing.GetTicks(), 500u);
}

using Timers = Support::OnEveryCore;
INSTANTIATE_ON_EVERY_CORE(Timers);

TEST_P(Timers, TheDecrementerAndTheTimeBaseCountEveryTwelfthTick)
{
  Support::Machine machine({.core = GetCore()});
  PowerPC::PowerPCState& state = machine.GetSystem().GetPPCState();
  auto& timers = machine.GetSystem().GetSystemTimers();
  state.spr[SPR_DEC] = 10'000;
  timers.ScheduleDecrementer();
  // All ones in the low half, so the first count already has to carry into the upper half.
  state.SetTimeBase(0xFFFF'FFFF);
  timers.SetTimeBaseOrigin();

  // 119,000 ticks are 9916 counts, which leaves the decrementer just above zero. The counts are
  // taken from the ticks really run, as a run may overshoot a little. The next 1000 ticks use up
  // the 10,000 counts and raise the exception.
  machine.RunTicks(119'000);
  const u64 counts = machine.GetTicks() / 12;
  EXPECT_EQ(timers.GetDecrementer(), 10'000 - counts);
  EXPECT_EQ(timers.GetTimeBase(), 0xFFFF'FFFF + counts);
  EXPECT_FALSE(state.Exceptions & EXCEPTION_DECREMENTER);

  machine.RunTicks(1000);
  EXPECT_TRUE(state.Exceptions & EXCEPTION_DECREMENTER);
}

// The idle program's loop is a single branch, which the compiling cores skip through as idle time.
// A pause that falls inside one of its slices must still end the run there and not a slice later;
// and emulated time goes on exactly past the four billion ticks that a 32-bit count would hold.
TEST_P(Timers, ARunOfTicksEndsWithinABlockOfItsGoal)
{
  Support::Machine machine({.core = GetCore()});
  const u64 ticks_per_second = machine.GetSystem().GetSystemTimers().GetTicksPerSecond();
  const bool skips_idle_time = GetCore() != "interpreter";
  // The interpreter gets a run of zero ticks in place of the nine emulated seconds, which it could
  // not skip through.
  for (const u64 ticks : {u64{1'000}, u64{123'457}, skips_idle_time ? 9 * ticks_per_second : 0})
  {
    const u64 start = machine.GetTicks();
    machine.RunTicks(ticks);
    EXPECT_GE(machine.GetTicks() - start, ticks);
    EXPECT_LE(machine.GetTicks() - start, ticks + 100) << ticks;
  }
}

// A tick is a millisecond here.
class Limiter : public testing::Test
{
protected:
  void Configure(const SpeedLimiter::Settings& settings)
  {
    // The limiter is told the tick rate first and restarted last, at tick 0, so a second Configure
    // within a test starts without the lag of the first.
    limiter.SetTicksPerSecond(1000, 0, start);
    limiter.Configure(settings, 0, start);
    limiter.Restart(0, start);
  }

  // How long after the start the emulation may go on, when it reaches `ticks` after `elapsed`.
  s64 Reach(s64 ticks, std::chrono::milliseconds elapsed)
  {
    return std::chrono::round<std::chrono::milliseconds>(limiter.Reach(ticks, start + elapsed) -
                                                         start)
        .count();
  }

  SpeedLimiter limiter;
  const SpeedLimiter::Clock::time_point start{1h};
};

// Each change starts a new line from its own tick and time. At half speed the 100 ticks after 100
// take 200 ms, which gives 300. Speed 0 sets no limit, so the answer is the present, 310. At
// double speed 100 ticks take 50 ms, which gives 360.
TEST_F(Limiter, ANewSpeedHoldsFromTheTickAtWhichItWasSet)
{
  Configure({.speed = 1});
  EXPECT_EQ(Reach(100, 10ms), 100);
  limiter.Configure({.speed = 0.5}, 100, start + 100ms);
  EXPECT_EQ(Reach(200, 110ms), 300);
  limiter.Configure({.speed = 0}, 200, start + 300ms);
  EXPECT_EQ(Reach(90'000, 310ms), 310);
  limiter.Configure({.speed = 2}, 90'000, start + 310ms);
  EXPECT_EQ(Reach(90'100, 320ms), 360);
}

TEST_F(Limiter, LagIsCaughtUpWithOnlyAsFarAsAllowed)
{
  Configure({.speed = 1, .tolerance = 40ms, .max_lag = 100ms});
  // 35 ms late is within the tolerance of 40. Being 1000 ms late is not, and the lag is cut to
  // 100: tick 20 now counts as due at 920, so tick 200 is due at 1100. Without a maximum the whole
  // lag remains to be caught up with, and tick 200 stays due at 200.
  Reach(10, 45ms);
  EXPECT_FALSE(limiter.IsBehind());
  Reach(20, 1020ms);
  EXPECT_TRUE(limiter.IsBehind());
  EXPECT_EQ(Reach(200, 1030ms), 1100);
  EXPECT_FALSE(limiter.IsBehind());

  Configure({.speed = 1, .tolerance = 40ms, .max_lag = std::nullopt});
  Reach(20, 1020ms);
  EXPECT_EQ(Reach(200, 1030ms), 200);
}

TEST_F(Limiter, RushedFramesWaitOnlyAfterAPresentationOrWhenFarAhead)
{
  Configure({.speed = 1, .tolerance = 40ms, .max_lag = 100ms, .rush_frames = true});
  // 9 ms ahead is no reason to wait, so the answer is the present. After a presentation the next
  // Reach waits until 16, and that uses the note up: at 17 ms, tick 30 goes straight on. Tick 60
  // at 18 ms is 42 ahead, more than the tolerance of 40, and waits.
  EXPECT_EQ(Reach(10, 1ms), 1);
  limiter.NoteFramePresented();
  EXPECT_EQ(Reach(16, 2ms), 16);
  EXPECT_EQ(Reach(30, 17ms), 17);
  EXPECT_EQ(Reach(60, 18ms), 60);
}
}  // namespace
