/*
 * Checks that a save state resumes exactly where it was taken, and that a file which cannot be
 * loaded is refused with one message and leaves the machine as it was. The first tests run the
 * guest in separate processes and compare an unbroken run of 20 frames with one broken after 7,
 * both in the text printed and in the RAM and ticks of the final states. The tests on BusyMachine
 * work inside one process on a machine that is busy with its disc, and damage, interrupt or block
 * the files themselves.
 */
#include "Core/State.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "Common/AtomicFile.h"
#include "Common/FileUtil.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Memmap.h"
#include "Core/StateFile.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace
{
// A folder card is taken out and put back when a state comes from another run.
const std::string NO_CARD = "Main.Core.SlotA=255";
// The program only waits for the drive, and can do so with fewer instructions.
const std::string SLOW_CPU[] = {"Main.Core.OverclockEnable=True", "Main.Core.Overclock=0.07"};

// What two runs are compared by: the clock and a copy of all main RAM. As a copy, it stays as it
// was while the machine runs on or loads another state.
struct Snapshot
{
  explicit Snapshot(Support::Machine& machine) : ticks(machine.GetTicks())
  {
    const Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
    ram.assign(memory.GetRAM(), memory.GetRAM() + memory.GetRamSizeReal());
  }

  u64 ticks;
  std::vector<u8> ram;
};

void ExpectSame(const Snapshot& a, const Snapshot& b)
{
  EXPECT_EQ(a.ticks, b.ticks);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both blocks of RAM when they
  // differ.
  EXPECT_TRUE(a.ram == b.ram);
}

// Loads the states one after the other into a machine of their program.
std::vector<Snapshot> SnapshotsOf(const std::vector<std::string>& files)
{
  // One machine takes all the files, so each load must also replace whatever the previous state
  // left behind.
  Support::Machine machine({.program = "disc_busy.iso", .settings = {NO_CARD}});
  std::vector<Snapshot> snapshots;
  for (const std::string& file : files)
  {
    EXPECT_TRUE(State::LoadAs(machine.GetSystem(), file)) << file;
    snapshots.emplace_back(machine);
  }
  return snapshots;
}

using States = Support::OnEveryCore;
INSTANTIATE_ON_EVERY_CORE(States);

TEST_P(States, AFreshProcessGoesOnAsTheUnbrokenRunDoes)
{
  const Support::ScratchFolder folder;
  const auto run = [&](std::vector<std::string> options, const char* result) {
    // These come after the caller's options and are the same for every run, because a different
    // clock or card would make the runs differ for reasons other than the state.
    options.insert(options.end(), {"--set", NO_CARD, "--set", SLOW_CPU[0], "--set", SLOW_CPU[1],
                                   "--save-state", folder.Path(result)});
    const Support::ProcessResult process = RunGuest("disc_busy.iso", options);
    EXPECT_TRUE(Passed(process));
    return process.output;
  };

  const std::string unbroken = run({"--frames", "20"}, "unbroken.sav");
  const std::string first_part = run({"--frames", "7"}, "break.sav");
  const std::string second_part =
      run({"--load-state", folder.Path("break.sav"), "--frames", "13"}, "resumed.sav");
  // The break must come early in the program's reads, with output still to follow. If either part
  // held all the text, the joined output would match without showing that the state resumes
  // anything.
  EXPECT_TRUE(first_part.ends_with("read 0\n") || first_part.ends_with("read 1\n")) << first_part;
  EXPECT_NE(second_part, "");
  EXPECT_EQ(first_part + second_part, unbroken);

  const std::vector<Snapshot> ends =
      SnapshotsOf({folder.Path("unbroken.sav"), folder.Path("resumed.sav")});
  // Equal text could hide a small drift, so the final states must agree in every byte of RAM and
  // in the tick count.
  ExpectSame(ends[0], ends[1]);
}

// The Windows build runs under Wine, beside the Linux build that runs this test and of the same
// sources.
std::vector<std::string> WindowsGuestrun()
{
  const std::string program = Support::BuildPath("../windows/bin/guestrun.exe");
  // Empty when this test is itself a Windows program or when there is no Windows build to run.
  if (Support::ProgramPath("guestrun").ends_with(".exe") || !File::Exists(program))
    return {};
  return {"wine", program};
}

TEST(StatesBetweenHosts, AStateOfTheOtherBuildGoesOnAsTheUnbrokenRunDoes)
{
  const std::vector<std::string> windows = WindowsGuestrun();
  // A missing build fails the test instead of skipping it, so that the comparison cannot quietly
  // stop being made.
  ASSERT_FALSE(windows.empty())
      << "there is no Windows build beside this Linux build; build both hosts (./dev build)";

  const Support::ScratchFolder folder;
  const auto run = [&](bool on_windows, std::vector<std::string> options, const char* result) {
    // Wine shows the root of this machine as drive Z.
    const auto path = [&](std::string file) { return on_windows ? "Z:" + file : file; };
    std::vector<std::string> command =
        on_windows ? windows : std::vector{Support::ProgramPath("guestrun")};
    command.insert(command.end(), {"--core", "jit", "--set", NO_CARD, "--set", SLOW_CPU[0], "--set",
                                   SLOW_CPU[1], "--save-state", path(folder.Path(result))});
    // Only options that begin with a slash are paths and need the drive letter. Switches and frame
    // counts go through unchanged.
    for (const std::string& option : options)
      command.push_back(option.starts_with('/') ? path(option) : option);
    command.push_back(path(Support::GuestPath("disc_busy.iso")));

    const Support::ProcessResult process = Support::RunProcess(command);
    EXPECT_TRUE(Passed(process)) << (on_windows ? "on Windows" : "on Linux");
    std::string output = process.output;
    // Windows ends its lines with a carriage return as well, which would make equal output compare
    // as different.
    std::erase(output, '\r');
    return output;
  };

  const std::string unbroken = run(false, {"--frames", "20"}, "unbroken.sav");
  // Each pass saves on one host and resumes on the other. Both use break.sav, the second pass
  // writing over the first, but the resumed states have names of their own because they are
  // compared after the loop.
  for (const bool saved_on_windows : {true, false})
  {
    SCOPED_TRACE(saved_on_windows ? "saved on Windows" : "saved on Linux");
    const std::string first_part = run(saved_on_windows, {"--frames", "7"}, "break.sav");
    const std::string second_part =
        run(!saved_on_windows, {"--load-state", folder.Path("break.sav"), "--frames", "13"},
            saved_on_windows ? "resumed-on-linux.sav" : "resumed-on-windows.sav");
    EXPECT_NE(second_part, "");
    EXPECT_EQ(first_part + second_part, unbroken);
  }

  const std::vector<Snapshot> ends =
      SnapshotsOf({folder.Path("unbroken.sav"), folder.Path("resumed-on-linux.sav"),
                   folder.Path("resumed-on-windows.sav")});
  ExpectSame(ends[1], ends[0]);
  ExpectSame(ends[2], ends[0]);
}

class BusyMachine : public testing::Test
{
protected:
  // One field lets the program start, so the states are not those of a machine that has done
  // nothing.
  BusyMachine() { machine.RunFields(1); }

  Support::Machine machine{{.program = "disc_busy.iso", .settings = {SLOW_CPU[0], SLOW_CPU[1]}}};
  Core::System& system = machine.GetSystem();
  const Support::ScratchFolder folder;
};

TEST_F(BusyMachine, AFileThatIsRefusedIsExplainedAndChangesNothing)
{
  const std::vector<u8> stream = State::SaveToBuffer(system);
  const std::vector<u8> good = State::PackStateFile(stream, "GDBE01");
  // Changes a single bit of the good file, by default in a part that its checksum covers.
  const auto flipped = [&](size_t offset) {
    std::vector<u8> file = good;
    file[offset] ^= 0x10;
    return file;
  };
  // Packs a stream of the wrong length under a correct header and checksum, so the file itself
  // passes and only the load can find that the stream does not fit.
  const auto with_stream = [&](size_t size) {
    std::vector<u8> changed = stream;
    changed.resize(size);
    return State::PackStateFile(changed, "GDBE01");
  };

  // The order of the checks shows in the messages. The magic and the version are judged first, so
  // a flip there has its own message, while a flipped ID counts as damage and not as another game.
  // A stream that is too short is found out only after part of it has been loaded, and the machine
  // must still come back whole.
  const struct
  {
    const char* name;
    std::vector<u8> file;
    const char* message;
  } cases[] = {
      {"empty", {}, "not a save state"},
      {"another magic", flipped(0), "not a save state"},
      {"another version", flipped(8), "a newer version"},
      {"half a header", {good.begin(), good.begin() + 32}, "damaged"},
      {"cut short", {good.begin(), good.end() - 1}, "damaged"},
      {"a flipped size", flipped(19), "damaged"},
      {"a flipped ID", flipped(24), "damaged"},
      {"a flipped bit", flipped(good.size() / 2), "damaged"},
      {"another game's", State::PackStateFile(stream, "GQZE4K"), "another game (GQZE4K)"},
      {"a stream that ends after RAM", with_stream(stream.size() / 2), "does not fit"},
      {"a stream without its last byte", with_stream(stream.size() - 1), "does not fit"},
      {"a stream with a byte too many", with_stream(stream.size() + 1), "does not fit"},
  };

  // Any load marks the GPU's derived values as stale, so the comparison starts from one.
  machine.RunFields(4);
  ASSERT_TRUE(State::LoadFromBuffer(system, State::SaveToBuffer(system)));
  const std::vector<u8> before = State::SaveToBuffer(system);
  for (const auto& refused : cases)
  {
    SCOPED_TRACE(refused.name);
    // Cleared for each case, so that the one message counted below belongs to this refusal.
    OSD::ClearMessages();
    EXPECT_FALSE(State::LoadAs(system, folder.Write("state.sav", refused.file)));
    ASSERT_EQ(OSD::GetMessageTexts().size(), 1u);
    EXPECT_PRED_FORMAT2(testing::IsSubstring, refused.message, OSD::GetMessageTexts()[0]);
  }
  EXPECT_FALSE(State::LoadAs(system, folder.Path("missing.sav")));
  const std::vector<u8> after = State::SaveToBuffer(system);
  // Compares by the offset of the first difference, so a failure names the place instead of
  // printing two whole states.
  EXPECT_EQ(size_t(std::ranges::mismatch(after, before).in1 - after.begin()), before.size());
}

// Its stream has the machine's shape, and its header's checksum is right.
TEST_F(BusyMachine, AStateThatNoRunningMachineCouldHoldIsDamaged)
{
  CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
  // The callback is empty because the event is only ever saved, and undo removes it before it
  // could come due.
  CoreTiming::EventType* const far =
      timing.RegisterEvent("Far away", [](Core::System&, u64, s64) {});
  u64& time_base_origin = timing.GetGlobals().time_base_origin_ticks;
  const struct
  {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;
  } cases[] = {
      {"an event far ahead", [&] { timing.ScheduleEvent(s64{1} << 40, far); },
       [&] { timing.RemoveEvent(far); }},
      {"a time base set in the future", [&] { time_base_origin += u64{1} << 40; },
       [&] { time_base_origin -= u64{1} << 40; }},
  };
  for (const auto& [name, change, undo] : cases)
  {
    change();
    const std::vector<u8> stream = State::SaveToBuffer(system);
    // The machine is put right before the load, so only the saved stream holds the impossible
    // value and the next case starts clean.
    undo();

    OSD::ClearMessages();
    EXPECT_FALSE(
        State::LoadAs(system, folder.Write("far.sav", State::PackStateFile(stream, "GDBE01"))))
        << name;
    ASSERT_EQ(OSD::GetMessageTexts().size(), 1u) << name;
    EXPECT_EQ(OSD::GetMessageTexts()[0], State::DAMAGED_STATE) << name;
  }
}

TEST_F(BusyMachine, ASaveIsAnnouncedOnlyOnceItsFileIsWhole)
{
  const std::string path = folder.Path("announced.sav");
  int announced = 0;
  bool whole = false;
  // Reads the file back within the callback itself, so whole tells whether it was complete at the
  // moment of the announcement and not merely some time later.
  ASSERT_TRUE(State::SaveAs(system, path, [&] {
    std::string file;
    whole =
        File::ReadFileToString(path, file) &&
        State::UnpackStateFile({reinterpret_cast<const u8*>(file.data()), file.size()}, "GDBE01")
            .has_value();
    ++announced;
  }));
  // Waits for the save to finish. The two variables that the callback writes are read only after
  // this.
  EXPECT_TRUE(State::FlushSaves());
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(whole);
}

TEST_F(BusyMachine, TheTemporaryFileOfAStoppedSaveIsDeletedAtTheStart)
{
  const std::string slot = State::GetSlotPath(4);
  ASSERT_TRUE(File::CreateFullPath(slot));
  // The name that an atomic write to this slot would use, as if a save had stopped halfway. The
  // other file has the same extension but replaces .sav with .txt, so it belongs to no state and
  // must survive.
  const std::string left = File::TempPathForAtomicWrite(slot);
  const std::string other =
      slot.substr(0, slot.size() - 4) + ".txt" + std::string(File::TEMPORARY_EXTENSION);
  ASSERT_TRUE(File::WriteStringToFile(left, "half a state"));
  ASSERT_TRUE(File::WriteStringToFile(other, "not a state"));

  State::Shutdown();
  State::Init(system);
  EXPECT_FALSE(File::Exists(left));
  EXPECT_TRUE(File::Exists(other));
}

TEST_F(BusyMachine, ASlotBringsBackTheSameFuture)
{
  ASSERT_TRUE(State::Save(system, 3));
  machine.RunFields(6);
  // The first six fields after the save. The same six are run again after the load, and must end
  // with the same RAM and ticks.
  const Snapshot future(machine);

  // The load waits for the file.
  ASSERT_TRUE(State::Load(system, 3));
  EXPECT_TRUE(State::GetSlotPath(3).ends_with("StateSaves/GDBE01-03.sav"));
  machine.RunFields(6);
  ExpectSame(Snapshot(machine), future);
}

TEST_F(BusyMachine, AFileThatCannotBeWrittenIsReported)
{
  // The parent of this path is a plain file, so nothing can be created below it.
  const std::string blocked = folder.Write("file", "not a folder") + "/state.sav";
  // Succeeds because the file is written later. The failure shows only in FlushSaves and in the
  // message.
  ASSERT_TRUE(State::SaveAs(system, blocked));
  EXPECT_FALSE(State::FlushSaves());
  EXPECT_EQ(OSD::GetMessageTexts().back(), "Could not write the save state " + blocked);
}

TEST(StateOfAnotherConsole, IsRefused)
{
  std::vector<u8> stream;
  {
    // Lives in a block of its own, so this machine is gone before the next one is made.
    Support::Machine larger(
        {.settings = {"Main.Core.RAMOverrideEnable=True", "Main.Core.MEM1Size=0x4000000"}});
    stream = State::SaveToBuffer(larger.GetSystem());
  }
  Support::Machine machine;
  // Moves the clock away from its start, so a refused load that reset the machine would show in
  // the ticks.
  machine.RunTicks(1000);
  const Snapshot before(machine);
  EXPECT_FALSE(State::LoadFromBuffer(machine.GetSystem(), stream));
  ExpectSame(Snapshot(machine), before);
}
}  // namespace
