/*
 * Drives Core::StopSequence with machines that run small guest programs. Continues takes the
 * system, whether a stop was asked for and the current time, and returns true while emulation
 * should go on. Since the caller supplies the time, the grace period is tested without waiting for
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "Core/HW/SystemTimers.h"
#include "Core/StopSequence.h"
#include "Support/Machine.h"

namespace
{
using namespace std::chrono_literals;
using Clock = Core::StopSequence::Clock;

TEST(StopSequence, ARunWithoutThePowerButtonHookStopsAtOnce)
{
  for (const std::string program : {"", "wii_idle.dol"})
  {
    Support::Machine machine({.program = program});
    Core::StopSequence stop;
    const Clock::time_point now = Clock::now();
    EXPECT_TRUE(stop.Continues(machine.GetSystem(), false, now)) << program;
    EXPECT_FALSE(Core::GuestHoldsPowerHook(machine.GetSystem())) << program;
    EXPECT_FALSE(stop.Continues(machine.GetSystem(), true, now)) << program;
  }
}

// The guest program checks that the event it is answered with is the power button's.
TEST(StopSequence, AGuestThatHoldsTheHookIsToldAndEndsItself)
{
  Support::Machine machine({.program = "power_off.dol"});
  Core::System& system = machine.GetSystem();
  machine.RunToLine("hook registered");
  ASSERT_TRUE(Core::GuestHoldsPowerHook(system));

  Core::StopSequence stop;
  const Clock::time_point asked = Clock::now();
  EXPECT_TRUE(stop.Continues(system, false, asked));
  EXPECT_TRUE(Core::GuestHoldsPowerHook(system)) << "nothing is pressed before the stop";
  EXPECT_TRUE(stop.Continues(system, true, asked));
  // A tenth of a second of guest time is enough for the program to answer and exit, and its exit
  // surfaces as an exception out of RunTicks.
  EXPECT_ANY_THROW(machine.RunTicks(system.GetSystemTimers().GetTicksPerSecond() / 10))
      << "the program has ended";
  ASSERT_FALSE(machine.GetOutput().empty());
  EXPECT_EQ(machine.GetOutput().back(), "exit 0");
  EXPECT_NE(std::ranges::find(machine.GetOutput(), "powering off"), machine.GetOutput().end());
  EXPECT_FALSE(Core::GuestHoldsPowerHook(system));
}

// One that holds the hook and does not answer is stopped when the grace period runs out.
TEST(StopSequence, AGuestThatIgnoresThePowerButtonStopsAfterTheGracePeriod)
{
  Support::Machine machine({.program = "power_off.dol"});
  Core::System& system = machine.GetSystem();
  machine.RunToLine("hook registered");

  Core::StopSequence stop;
  const Clock::time_point asked = Clock::now();
  EXPECT_TRUE(stop.Continues(system, true, asked));
  // The machine is not run between these calls, so the guest gets no chance to answer. The limit
  // is exclusive: one millisecond before the grace period ends the run goes on, and at exactly the
  // grace period it stops.
  EXPECT_TRUE(stop.Continues(system, true, asked + Core::StopSequence::GRACE_PERIOD - 1ms));
  EXPECT_FALSE(stop.Continues(system, true, asked + Core::StopSequence::GRACE_PERIOD));
}
}  // namespace
