/*
 * Boots small guest programs and checks the life of the machine: its states, stopping, pausing,
 * stepping, work from other threads, and the play time it records. Lifecycle runs each test twice,
 * with the GPU on the CPU thread and on its own. A callback collects every announced state, and
 * WaitFor blocks the test until the wanted one is the latest. Tests therefore wait for Running
 * before they rely on the machine, and use guards or CPU thread jobs to look at it while it is
 * halted.
 */
#include "Core/Core.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Common/IniDocument.h"
#include "Common/Threading/Event.h"
#include "Common/WindowInfo.h"
#include "Core/Boot/BootManager.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/State.h"
#include "Support/BuildPaths.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
using enum Core::State;

// Plays the host program, with the GPU on the CPU thread or on one of its own.
class Lifecycle : public testing::TestWithParam<bool>
{
protected:
  // Stops the machine while the members still exist, since the callback writes to the list of
  // states from other threads.
  ~Lifecycle() override { Core::Stop(system); }

  void Boot(std::string_view program = "idle.dol")
  {
    // These are set at each boot because volatile values do not outlast a run: with two cores,
    // CPUThread reads false again after Stop.
    SetVolatileSetting(Config::Core::CPUThread, GetParam());
    SetVolatileSetting(Config::Core::CPUCore, PowerPC::CPUCore::Interpreter);
    SetVolatileSetting(Config::Core::GFXBackend, "Null");
    SetVolatileSetting(Config::Core::EmulationSpeed, 0.0f);
    SetVolatileSetting(Config::Core::OverclockEnable, true);
    SetVolatileSetting(Config::Core::Overclock, 1.0f / 16);
    ASSERT_TRUE(BootManager::BootCore(
        system, BootParameters::GenerateFromPath(Support::GuestPath(program)), {}));
  }

  // Returns the states since the last call.
  std::vector<Core::State> WaitFor(Core::State state)
  {
    std::unique_lock lock(m_mutex);
    // Looks at the latest state alone, so one that has already been followed by another is missed.
    // The list is emptied on return, so a second wait for the same state needs a new announcement.
    m_changed.wait(lock, [&] { return !m_states.empty() && m_states.back() == state; });
    return std::exchange(m_states, {});
  }

  u64 GetTicks()
  {
    const Core::CPUThreadGuard guard(system);
    return system.GetCoreTiming().GetTicks();
  }

  GuestRun::Environment environment;
  Core::System& system = Core::System::GetInstance();

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Core::State> m_states;
  // Declared last, so that the callback is registered after the mutex and the list exist and is
  // removed before they are destroyed.
  const Common::EventHook m_hook = Core::AddOnStateChangedCallback([this](Core::State state) {
    std::lock_guard lock(m_mutex);
    m_states.push_back(state);
    m_changed.notify_all();
  });
};

INSTANTIATE_TEST_SUITE_P(, Lifecycle, testing::Bool(),
                         [](const auto& dual) { return dual.param ? "DualCore" : "SingleCore"; });

TEST_P(Lifecycle, EveryChangeOfStateIsAnnounced)
{
  Boot();
  EXPECT_EQ(WaitFor(Running), (std::vector{Starting, Running}));
  EXPECT_EQ(ConfigManager::GetInstance().GetGameID(), "ID-idle");
  // A second boot is refused while a machine is running.
  EXPECT_FALSE(BootManager::BootCore(
      system, BootParameters::GenerateFromPath(Support::GuestPath("idle.dol")), {}));

  Core::SetState(system, Paused);
  EXPECT_EQ(Core::GetState(system), Paused);
  EXPECT_TRUE(Core::IsRunning(system));
  Core::SetState(system, Paused);
  Core::SetState(system, Running);
  system.GetCPU().Break();
  // The second request to pause changes nothing and is not announced. The last Paused comes from
  // Break.
  EXPECT_EQ(WaitFor(Paused), (std::vector{Paused, Running, Paused}));

  Core::Stop(system);
  EXPECT_EQ(WaitFor(Uninitialized), (std::vector{Stopping, Uninitialized}));
  EXPECT_EQ(ConfigManager::GetInstance().GetGameID(), ConfigManager::NO_GAME_ID);
  EXPECT_FALSE(Config::Core::CPUThread.Get());
}

TEST_P(Lifecycle, ARunCanBeStoppedAtAnyPoint)
{
  for (int round = 0; round < 16; ++round)
  {
    Boot();
    // The remainder sets how far a run gets before it is stopped: straight after booting, once
    // running, with a job queued that nobody waits for, or paused as well. Sixteen rounds take
    // each case four times.
    if (round % 4 >= 1)
      WaitFor(Running);
    if (round % 4 >= 2)
      Core::RunOnCPUThread(
          system, [] {}, false);
    if (round % 4 >= 3)
      Core::SetState(system, Paused);
    Core::Stop(system);
    // Checked without a wait, since Stop returns when the machine is gone.
    EXPECT_EQ(Core::GetState(system), Uninitialized);
  }
}

TEST_P(Lifecycle, GuardsJobsAndSavesFromSeveralThreadsFindTheMachineAtRest)
{
  Boot();
  WaitFor(Running);

  int visits = 0;
  const auto visit = [&] {
    // Each caller already holds the CPU thread, through a guard or by running as its job, so this
    // guard has to nest. Were the machine still moving, the ticks would differ after the yield.
    // The state stays Running, because a guard is not a pause.
    const Core::CPUThreadGuard nested(system);
    const u64 ticks = system.GetCoreTiming().GetTicks();
    std::this_thread::yield();
    EXPECT_EQ(system.GetCoreTiming().GetTicks(), ticks);
    EXPECT_EQ(Core::GetState(system), Running);
    // A plain int is enough, since only one visitor at a time has the machine.
    ++visits;
  };
  constexpr int ROUNDS = 100;
  const auto repeat = [](std::function<void()> action) {
    return std::jthread([action] {
      for (int i = 0; i < ROUNDS; ++i)
        action();
    });
  };
  const auto under_guard = [&] {
    const Core::CPUThreadGuard guard(system);
    visit();
  };

  {
    // The threads are joined at the end of this block, so the count below is complete. The save
    // and the load run while they compete for the machine.
    const std::jthread threads[] = {repeat(under_guard), repeat(under_guard),
                                    repeat([&] { Core::RunOnCPUThread(system, visit, true); })};
    EXPECT_TRUE(State::LoadFromBuffer(system, State::SaveToBuffer(system)));
  }
  EXPECT_EQ(visits, 3 * ROUNDS);

  // Ends as soon as the ticks move, which shows that the machine went on after the last guard.
  for (const u64 before = GetTicks(); GetTicks() == before;)
    std::this_thread::yield();
}

TEST_P(Lifecycle, APausedMachineStepsByInstructionAndByFrame)
{
  // The program shows nothing, so the test presents: a new frame at every third field.
  int fields = 0;
  VideoEvents& events = system.GetVideoEvents();
  const Common::EventHook hook = events.end_of_field.Register([&] {
    using enum PresentInfo::Reason;
    // Counts first, so fields 1 and 2 are duplicates and field 3 is a new frame.
    events.after_present.Trigger(
        {.reason = ++fields % 3 ? VideoInterfaceDuplicate : VideoInterface});
  });
  Boot("failure.dol");
  WaitFor(Running);
  Core::SetState(system, Paused);
  WaitFor(Paused);

  const u64 ticks = GetTicks();
  Common::Event stepped;
  system.GetCPU().StepOpcode(&stepped);
  stepped.Wait();
  // One instruction takes one tick here.
  EXPECT_EQ(GetTicks(), ticks + 1);

  // The pause may have come between two frames, so the first step runs on to the next new one.
  // From there the second step takes exactly three fields.
  Core::DoFrameStep(system);
  WaitFor(Paused);
  const int fields_before = fields;
  EXPECT_EQ(fields % 3, 0);
  Core::DoFrameStep(system);
  WaitFor(Paused);
  EXPECT_EQ(fields, fields_before + 3);
}

TEST_P(Lifecycle, VideoSettingsReachTheGPUBetweenFrames)
{
  // The program draws nothing, so the test ends a frame at every field.
  std::atomic<bool> active = false;
  VideoEvents& events = system.GetVideoEvents();
  const Common::EventHook hook = events.end_of_field.Register([&] {
    // Passed on as a request so that the frame ends where the GPU's work is done, which may be
    // another thread. That is why the flag is atomic.
    GpuThreadRequests::GetInstance().PushRequest([&] {
      events.after_frame.Trigger(system);
      active = g_active_video_config.ImmediateXFBEnable;
    });
  });
  Boot();
  WaitFor(Running);

  // The values alternate, so each wait needs a change to arrive and cannot pass on the value of
  // the round before.
  for (const bool wanted : {true, false, true, false})
  {
    SetVolatileSetting(Config::Graphics::ImmediateXFBEnable, wanted);
    while (active != wanted)
      std::this_thread::yield();
  }

  // A change that is made under a guard does not wake the GPU.
  {
    const Core::CPUThreadGuard guard(system);
    SetVolatileSetting(Config::Graphics::ImmediateXFBEnable, true);
    EXPECT_TRUE(g_video_config.ImmediateXFBEnable);
    EXPECT_FALSE(system.GetFifo().IsEmulatorRunning());
  }
  // Stops here and not in the destructor, because the callbacks refer to locals of this test that
  // are gone by then.
  Core::Stop(system);
}

TEST_P(Lifecycle, JobsAndMessagesNeedARunningMachine)
{
  std::vector<int> done;
  // Offers one job by each route, numbered from first. Before the boot only the host job queued
  // with true is run, which leaves 11. On a running machine all four run, in order because the CPU
  // thread job is waited for.
  const auto offer = [&](int first) {
    Core::QueueHostJob([&done, first](Core::System&) { done.push_back(first); });
    Core::QueueHostJob([&done, first](Core::System&) { done.push_back(first + 1); }, true);
    Core::HostDispatchJobs(system);
    Core::RunOnCPUThread(
        system, [&] { done.push_back(first + 2); }, true);
    Core::RunWhileBuilt(system, [&] { done.push_back(first + 3); });
    for (const char* text : {"Message", " ", "Bell\a"})
      Core::DisplayMessage(text, 60'000);
  };

  offer(10);
  Boot();
  WaitFor(Running);
  offer(20);
  EXPECT_EQ(done, (std::vector{11, 20, 21, 22, 23}));
  // The message offered before the boot is not kept. A blank text and one with a control character
  // are not shown.
  EXPECT_EQ(OSD::GetMessageTexts(), std::vector<std::string>{"Message"});
}

TEST(PlayTime, AddsToTheTotalOfATitleThatHasRun)
{
  const Support::ScratchUserFolder user;
  const std::string totals = "[Milliseconds]\nID-idle = 5000000\nGQZE4K = 7\n";
  user.Write("Config/PlayTime.ini", totals);
  const Support::Machine::Options options = {
      .settings = {"Main.General.EnablePlayTimeTracking=True"}};

  {
    // Built and destroyed without running a field, so the totals stay the same to the byte.
    const Support::Machine never_resumed(options);
  }
  EXPECT_EQ(user.Read("Config/PlayTime.ini"), totals);

  // The machine is a temporary and is gone at the end of this statement, so its time is in the
  // file before it is loaded.
  Support::Machine(options).RunFields(1);
  IniDocument file;
  ASSERT_TRUE(file.Load(user.Path("Config/PlayTime.ini")));
  EXPECT_GT(std::stoi(*file.GetSection("Milliseconds")->Find("ID-idle")), 5'000'000);
  EXPECT_EQ(*file.GetSection("Milliseconds")->Find("GQZE4K"), "7");
}
}  // namespace
