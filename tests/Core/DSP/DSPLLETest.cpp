/*
 * Drives the low-level DSP emulator three ways: interpreted, compiled on the CPU thread, and
 * compiled on a thread of its own. Parameterised tests run whole guest programs in a separate
 * process and judge them by their result and printed output. The other tests build a machine in
 * this process, put small programs straight into instruction memory, hand over time with Update
 * and read registers back. Where a DSP thread is involved, passes counted on the CPU thread are
 * the reference, and the DSP is paused before its registers are read. The rest covers settings,
 * interrupts, saved states, movie digests and ROM files.
 */
#include <array>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Hash.h"
#include "Common/PointerWrap.h"
#include "Common/ScopeGuard.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPLLE/DSPLLE.h"
#include "Core/Movie.h"
#include "DSPRig.h"
#include "Support/AlertCapture.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

using namespace DSP;

namespace
{
const std::string LOW_LEVEL = "Main.Core.DSPHLE=False";

// The cast is unchecked, so the machine must have been built with LOW_LEVEL among its settings;
// otherwise another kind of emulator is treated as a DSPLLE.
LLE::DSPLLE& LowLevelDSP(Support::Machine& machine)
{
  return static_cast<LLE::DSPLLE&>(*machine.GetSystem().GetDSP().GetDSPEmulator());
}

// Places the words at the start of instruction memory, announces the new code, then points the
// program counter at it and clears the halt bit. Nothing executes here: instructions run only once
// an Update hands over ticks.
void StartProgram(DSPCore& core, const std::vector<u16>& words)
{
  DSPCoreState& state = core.GetState();
  // Instruction memory is write-protected outside of loading, so the copy has to sit between these
  // two calls.
  state.UnprotectIram();
  std::ranges::copy(words, state.iram);
  state.ProtectIram();
  std::vector<u8> bytes(words.size() * 2);
  state.OnCodeLoaded(bytes);
  state.pc = 0;
  state.dsp_control &= ~DSP_CONTROL_HALT;
}

// A loop that counts its passes in AC0, from zero.
void StartCountingLoop(DSPCore& core)
{
  StartProgram(core, AssembleOrFail(R"(
loop:
        inc     $ACC0
        jmp     loop
)"));
  // Zeroed before the first Update, so that the final value counts passes of this run alone.
  core.GetState().r.ac[0] = 0;
}

// The CPU hands over a batch at each look at the mailbox and keeps batches out at each look at the
// control register. A loop counts its passes in AC0; `then` hands over one more batch after them.
s64 PassesOfACountingLoop(Core::System& system, bool dsp_thread, bool then_one_more)
{
  constexpr int MAILBOX_LOOKS = 2000;
  // At six ticks an instruction, 72 ticks make a batch of 12 instructions, or about six passes of
  // the two-instruction loop.
  constexpr int MAILBOX_LOOK_TICKS = 72;
  LLE::DSPLLE dsp(system);
  EXPECT_TRUE(dsp.Initialize(false, dsp_thread));
  EXPECT_EQ(dsp.IsOnThread(), dsp_thread);
  StartCountingLoop(dsp.GetCore());
  DSPCoreState& state = dsp.GetCore().GetState();
  for (int look = 0; look < MAILBOX_LOOKS; ++look)
  {
    dsp.Update(MAILBOX_LOOK_TICKS);
    dsp.ReadControlRegister();
  }
  if (then_one_more)
    dsp.Update(MAILBOX_LOOK_TICKS);
  // With a DSP thread, AC0 belongs to that thread while it runs; the pause makes the read below
  // stable.
  dsp.PauseAndLock();
  const s64 passes = state.r.ac[0];
  dsp.UnpauseAndUnlock();
  return passes;
}
}  // namespace

// A guest program boots a microcode of ours through our ROM and has it decode ADPCM through the
// accelerator; the guest checks every sample.
class DSPMicrocode : public testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(DSPMicrocode, DecodesADPCMAsTheDecoderShould)
{
  std::vector<std::string> options = {"--set", LOW_LEVEL};
  for (const std::string& setting : GetParam())
    options.insert(options.end(), {"--set", setting});
  const Support::ProcessResult result = Support::RunGuest("dsp_adpcm.dol", "jit", options);
  EXPECT_TRUE(Support::Passed(result));
  // The line the guest prints shows that it got through its samples, which a good exit alone would
  // not.
  EXPECT_NE(result.output.find("560 samples decoded on the DSP"), std::string::npos);
}

std::string RunnerName(const testing::TestParamInfo<std::vector<std::string>>& info)
{
  // Indexed by parameter position, so the order must match the value list of the instantiation
  // below.
  constexpr std::array NAMES = {"Interpreted", "CompiledOnTheCPUThread", "CompiledOnTheDSPThread"};
  return NAMES[info.index];
}

// Each setting list runs both guest tests, giving six cases. The third list names only the thread
// and relies on the JIT being enabled by default, since there is no DSP thread without it.
INSTANTIATE_TEST_SUITE_P(, DSPMicrocode,
                         testing::Values(std::vector<std::string>{"Main.DSP.EnableJIT=False"},
                                         std::vector<std::string>{"Main.DSP.EnableJIT=True"},
                                         std::vector<std::string>{"Main.DSP.DSPThread=True"}),
                         RunnerName);

TEST_P(DSPMicrocode, ThatNeverYieldsLeavesTheCPUItsTime)
{
  std::vector<std::string> options = {"--set", LOW_LEVEL};
  for (const std::string& setting : GetParam())
    options.insert(options.end(), {"--set", setting});
  const Support::ProcessResult result = Support::RunGuest("dsp_endless.dol", "jit", options);
  EXPECT_TRUE(Support::Passed(result));
  EXPECT_NE(result.output.find("10 fields beside an endless microcode"), std::string::npos);
}

TEST(DSPLLE, UpdatesRunOneInstructionForSixTicks)
{
  Support::Machine machine({.settings = {LOW_LEVEL, "Main.DSP.EnableJIT=False"}});
  LLE::DSPLLE& dsp = LowLevelDSP(machine);
  EXPECT_TRUE(dsp.IsLLE());
  EXPECT_FALSE(dsp.IsOnThread());
  EXPECT_EQ(dsp.GetUpdateRate(), 12600u);

  // Long enough that the 100 instructions run below never reach the end of the filler.
  std::vector<u16> nops(0x400, 0x0000);
  nops.push_back(0x029F);
  nops.push_back(0x0000);
  StartProgram(dsp.GetCore(), nops);
  DSPCoreState& state = dsp.GetCore().GetState();
  state.steps_executed = 0;
  // Five ticks are less than one instruction, so nothing runs. The 600 that follow give 600 / 6 =
  // 100 steps, and five ticks carried over would not change that, as 605 / 6 still rounds down to
  // 100.
  dsp.Update(5);
  EXPECT_EQ(state.steps_executed, 0u);
  dsp.Update(600);
  EXPECT_EQ(state.steps_executed, 100u);
}

TEST(DSPLLE, TheJITSettingCompilesTheProgram)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  EXPECT_TRUE(LowLevelDSP(machine).GetCore().HasJit());
}

TEST(DSPLLE, AnExternalInterruptEndsTheDSPThread)
{
  Support::Machine machine({.settings = {LOW_LEVEL, "Main.DSP.DSPThread=True"}});
  LLE::DSPLLE& dsp = LowLevelDSP(machine);
  ASSERT_TRUE(dsp.IsOnThread());
  dsp.WriteControlRegister(DSP_CONTROL_EXT_INT | DSP_CONTROL_HALT);
  // The write only raises the interrupt; the thread is given up by the next update, which also
  // turns the setting itself off.
  dsp.Update(600);
  EXPECT_FALSE(dsp.IsOnThread());
  EXPECT_FALSE(Config::DSP::DSPThread.Get());
}

// A batch that the thread has not taken yet when the thread is given up runs on the CPU thread,
// with the update that gives the thread up. The pause keeps the thread from taking it.
TEST(DSPLLE, GivingTheDSPThreadUpLosesNoBatch)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  const auto passes_of_a_counting_loop = [&machine](bool dsp_thread) {
    LLE::DSPLLE dsp(machine.GetSystem());
    EXPECT_TRUE(dsp.Initialize(false, dsp_thread));
    StartCountingLoop(dsp.GetCore());
    DSPCoreState& state = dsp.GetCore().GetState();
    // With the interrupt enabled, raising it would send the program counter to the handler and out
    // of the loop, and the counts could not be compared.
    state.r.sr &= ~SR_BIT_EXT_INT_ENABLE;
    if (!dsp_thread)
    {
      // The same total as the 600 and 6 ticks of the threaded path: 101 instructions, or about 50
      // passes.
      dsp.Update(606);
      return s64(state.r.ac[0]);
    }
    dsp.PauseAndLock();
    dsp.Update(600);
    // Adding the bit to the current control value leaves the halt bit clear, so the loop goes on
    // running.
    dsp.WriteControlRegister(state.dsp_control | DSP_CONTROL_EXT_INT);
    dsp.Update(6);
    EXPECT_FALSE(dsp.IsOnThread());
    const s64 passes = state.r.ac[0];
    dsp.UnpauseAndUnlock();
    return passes;
  };
  const s64 on_the_cpu_thread = passes_of_a_counting_loop(false);
  // Guards against a comparison of two idle runs. It also keeps the reference far above what the
  // last 6 ticks could yield alone, so a lost 600-tick batch shows up as a mismatch.
  ASSERT_GT(on_the_cpu_thread, 40);
  EXPECT_EQ(passes_of_a_counting_loop(true), on_the_cpu_thread);
}

TEST(DSPLLE, ShutdownStopsTheDSPThreadBeforeFreeingTheMemories)
{
  Support::Machine machine({.settings = {LOW_LEVEL, "Main.DSP.DSPThread=True"}});
  LLE::DSPLLE& dsp = LowLevelDSP(machine);
  ASSERT_TRUE(dsp.IsOnThread());
  dsp.Shutdown();
  EXPECT_EQ(dsp.GetCore().GetRunState(), DSPCore::State::Stopped);
  // Stopping once more after the shutdown must return without trouble.
  dsp.StopDSPThread();
}

// Each batch runs once, as on the CPU thread, and a batch that a look at the control register kept
// out is not left waiting. Every batch is done before the next is handed over; only the last may
// not have run yet when the machine pauses.
TEST(DSPLLE, TheDSPThreadRunsEveryBatchItIsHanded)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  Core::System& system = machine.GetSystem();
  const s64 before_the_last = PassesOfACountingLoop(system, false, false);
  const s64 after_the_last = PassesOfACountingLoop(system, false, true);
  // The two references must differ by the extra batch for the check below to mean anything. A
  // threaded count below both means a batch was lost, and one above both means a batch ran twice.
  ASSERT_GT(after_the_last, before_the_last);
  const s64 on_its_thread = PassesOfACountingLoop(system, true, true);
  EXPECT_TRUE(on_its_thread == before_the_last || on_its_thread == after_the_last)
      << on_its_thread << " passes, against " << before_the_last << " or " << after_the_last;
}

TEST(DSPLLE, WithoutTheJITSettingThereIsNoDSPThread)
{
  Support::Machine machine(
      {.settings = {LOW_LEVEL, "Main.DSP.DSPThread=True", "Main.DSP.EnableJIT=False"}});
  // Turning the JIT off wins over asking for the thread: the DSP is interpreted on the CPU thread.
  EXPECT_FALSE(LowLevelDSP(machine).IsOnThread());
  EXPECT_FALSE(LowLevelDSP(machine).GetCore().HasJit());
}

TEST(DSPLLE, AnExternalInterruptOnTheCPUThreadIsTakenAtOnce)
{
  Support::Machine machine({.settings = {LOW_LEVEL, "Main.DSP.EnableJIT=False"}});
  LLE::DSPLLE& dsp = LowLevelDSP(machine);
  DSPCoreState& state = dsp.GetCore().GetState();
  state.pc = 0x0123;
  dsp.WriteControlRegister(DSP_CONTROL_EXT_INT | DSP_CONTROL_HALT);
  // The jump to the handler happens within the register write, with no Update in between.
  EXPECT_EQ(state.pc, 0x000E);

  // With the interrupt masked, the program counter stays put and the request remains visible in
  // the control register.
  state.r.sr &= ~SR_BIT_EXT_INT_ENABLE;
  state.pc = 0x0123;
  dsp.WriteControlRegister(DSP_CONTROL_EXT_INT | DSP_CONTROL_HALT);
  EXPECT_EQ(state.pc, 0x0123);
  EXPECT_TRUE(dsp.ReadControlRegister() & DSP_CONTROL_EXT_INT);
}

TEST(DSPLLE, StatesOfTheHighLevelDSPAreRefused)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  std::vector<u8> buffer(16, 1);
  PointerWrap p(buffer, PointerWrap::Mode::Read);
  LowLevelDSP(machine).DoState(p);
  // DoState returns no verdict; a refusal shows in the wrapper having been switched out of Read
  // mode.
  EXPECT_EQ(p.GetMode(), PointerWrap::Mode::Verify);
}

TEST(DSPLLE, MoviesRecordTheDigestsOfTheRoms)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  Movie::MovieManager& movie = machine.GetSystem().GetMovie();
  ASSERT_TRUE(movie.BeginRecordingInput({Movie::ControllerKind::Pad}, {}));
  const DSPCoreOptions roms = OurRomOptions();
  // Hashes the bytes of the words as they lie in memory, so the length is two bytes for each word.
  const auto digest = [](std::span<const u16> words) {
    return ComputeAdler32({reinterpret_cast<const u8*>(words.data()), words.size_bytes()});
  };
  EXPECT_EQ(movie.GetRecording().dsp_irom_hash, digest(roms.irom_image));
  EXPECT_EQ(movie.GetRecording().dsp_coef_hash, digest(roms.coef_image));
}

TEST(DSPLLE, TheUsersRomFilesComeFirst)
{
  Support::Machine machine({.settings = {LOW_LEVEL}});
  LLE::DSPLLE& dsp = LowLevelDSP(machine);
  // The machine has already started its DSP; it has to be shut down before it can be initialised
  // again with other files.
  dsp.Shutdown();

  const std::string folder = File::GetUserPath(UserPathIndex::GCUserDir);
  ASSERT_TRUE(File::CreateFullPath(folder));
  // The user folder is the process's: files left in it would be every later machine's ROMs.
  const Common::ScopeGuard remove_files([&] {
    for (const char* name : {"dsp_rom.bin", "dsp_coef.bin"})
      File::Delete(folder + name, File::MissingPathReport::Quiet);
  });
  std::string coefficients;
  ASSERT_TRUE(File::ReadFileToString(File::GetSysDirectory() + "GC/dsp_coef.bin", coefficients));
  // One flipped bit keeps the size right but changes the hash. That only raises an alert, and
  // initialisation still succeeds; the alert also proves that the user's file was the one read.
  coefficients[0] ^= 1;
  ASSERT_TRUE(File::WriteStringToFile(folder + "dsp_coef.bin", coefficients));
  {
    Support::AlertCapture alerts(false);
    EXPECT_TRUE(dsp.Initialize(false, false));
    EXPECT_TRUE(alerts.Contains("incorrect hashes"));
    dsp.Shutdown();
  }

  Support::LogCapture log;
  // One byte short of the expected 8192. Unlike a wrong hash, a wrong size makes initialisation
  // fail.
  ASSERT_TRUE(File::WriteStringToFile(folder + "dsp_rom.bin", std::string(8191, '\0')));
  EXPECT_FALSE(dsp.Initialize(false, false));
  EXPECT_TRUE(log.Contains("has a wrong size (8191, expected 8192)"));
}
