#include <array>
#include <regex>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Core/HW/GPFifo.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"
#include "Core/System.h"
#include "FaultyModule.h"
#include "ScriptedModule.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"

namespace
{
using namespace FaultyModule;
using namespace Support;
using testing::HasSubstr;
using testing::Not;

// The checker must know which words a dispatch has stored, to wind them back before the replay.
// Both ways of learning it have to give the same verdicts.
constexpr std::array BOTH_WAYS = {LockstepStores::WATCHED_WHERE_POSSIBLE,
                                  LockstepStores::JOURNALED};
constexpr std::string_view JOURNAL_TAKEN = "finds the dispatches' stores by the module's journal";

// Holds the checker's variable set for the whole test and builds machines around the faulty
// module. Check() makes one complete run of the store routine, from capture to summary; tests that
// need other code or memory call Start() and do the remaining steps themselves.
class Lockstep : public ScriptedModule
{
protected:
  // Answers all that the checker has printed.
  std::string Check(Fault fault, LockstepStores stores = LockstepStores::WATCHED_WHERE_POSSIBLE)
  {
    // Capturing starts ahead of Start(), because the checker names its way of finding stores while
    // it is being set up.
    testing::internal::CaptureStderr();
    Start({AddImmediate(3, 1), OpImmediate(OpId::stw, 3, 4, 0), OpImmediate(OpId::stw, 3, 5, 0),
           Branch(0)},
          stores);
    State().gpr[3] = 0x10;
    State().gpr[4] = DATA;
    State().gpr[5] = 0xCC00'8000;
    State().gpr[7] = fault;
    machine->RunTicks(500);

    // Right or wrong, the native results stand, and the hardware has seen only those.
    EXPECT_EQ(State().gpr[3], fault == WRONG_REGISTER ? 0x13u : 0x11u);
    EXPECT_EQ(Read(DATA), fault == MISSING_STORE ? 0u : fault == WRONG_STORE ? 0x12u : 0x11u);
    // One word, four bytes. Had the replay's store reached the pipe as well, there would be eight.
    EXPECT_EQ(State().gather_pipe_cursor - State().gather_pipe_base,
              fault == MISSING_HARDWARE_WRITE ? 0 : 4);
    // Prints the summary, so it has to come before the captured text is fetched.
    Stop();
    return testing::internal::GetCapturedStderr();
  }

  void Start(const std::vector<u32>& routine,
             LockstepStores stores = LockstepStores::WATCHED_WHERE_POSSIBLE)
  {
    machine.emplace(Machine::Options{.core = "static",
                                     .module_source = {StaticRecompModuleSource::Kind::Path,
                                                       GetModuleFor("static", "faulty.dol")}});
    // The machine has set the checker up for the default way by now, so the other way needs a
    // restart, before the first dispatch.
    if (stores != LockstepStores::WATCHED_WHERE_POSSIBLE)
      static_cast<StaticRecompCore*>(g_static_recomp_core)->RestartLockstep(stores);
    machine->LoadCode(ROUTINE, routine);
  }

  // The way that the checker was asked to take, and no other.
  static void ExpectTaken(const std::string& errors, LockstepStores stores)
  {
    if (stores == LockstepStores::JOURNALED)
      EXPECT_THAT(errors, HasSubstr(JOURNAL_TAKEN));
    else
      EXPECT_THAT(errors, Not(HasSubstr(JOURNAL_TAKEN)));
  }

  // Tests that want the checker off shadow this with a variable of their own in an inner scope,
  // whose end brings the 1 back.
  const ScopedVariable enabled{"STATICRECOMP_LOCKSTEP", "1"};
};

TEST_F(Lockstep, ReportsWhatTheModuleGetsWrong)
{
  // Memory is compared byte by byte, and in the big-endian word 0x00000011 at 0x80008000 only the
  // last byte differs, hence the address ending in 3. The two sides write the pipe's address
  // differently, 0xcc008000 and 0x0c008000, which does not count as a divergence: a run without a
  // fault reports nothing.
  const std::pair<Fault, std::string> cases[] = {
      {WRONG_REGISTER, " r3:N=0x13,I=0x11"},
      {MISSING_STORE, " mem[0x80008003]:N=0x00,I=0x11"},
      {WRONG_STORE, " mem[0x80008003]:N=0x12,I=0x11"},
      {WRONG_HARDWARE_WRITE, " mmio[0]:N=0xcc008000=0x12/4,I=0xc008000=0x11/4"},
      {MISSING_HARDWARE_WRITE, " mmio#:N=0,I=1 I@0x0c008000/4"},
      // Where RAM's pages are watched, a store need not report itself to be found and wound back.
      {STRAY_STORE, " mem[0x80008103]:N=0x11,I=0x00"},
  };
  for (const LockstepStores stores : BOTH_WAYS)
  {
    SCOPED_TRACE(fmt::format("stores found by way {}", int(stores)));
    const std::string right = Check(NONE, stores);
    // Two checks, one for the entry at ROUTINE and one for END, however often the branch at END is
    // dispatched.
    EXPECT_THAT(right, HasSubstr("summary: checks=2 reports=0 "));
    ExpectTaken(right, stores);
    for (const auto& [fault, text] : cases)
    {
      EXPECT_THAT(Check(fault, stores),
                  HasSubstr("DIVERGE #1 entry=0x80004000 end=0x8000400C:" + text))
          << fault;
    }
  }
}

// The dispatch's word to the gather pipe completes a burst, which lands in the FIFO in RAM, over
// the word that the dispatch has just stored. That is the hardware's doing, and the replay, which
// only captures what goes to the pipe, does not do it.
TEST_F(Lockstep, TakesWhatADeviceWritesToRAMAsTheHardwaresDoing)
{
  constexpr u32 FIFO_BASE = DATA & ~CACHED_MEM1_BASE;
  // 32 / 4 - 1 = 7 words, so that the dispatch's own word is the eighth and sends the burst off.
  constexpr u32 WORDS_WAITING = GPFifo::BURST_SIZE / sizeof(u32) - 1;
  for (const LockstepStores stores : BOTH_WAYS)
  {
    SCOPED_TRACE(fmt::format("stores found by way {}", int(stores)));
    testing::internal::CaptureStderr();
    Start({AddImmediate(3, 1), OpImmediate(OpId::stw, 3, 4, 0), OpImmediate(OpId::stw, 3, 5, 0),
           Branch(0)},
          stores);
    // The write pointer starts at the base, which is the physical address of DATA, so the burst
    // lands right on the word that the routine stores to.
    System().GetProcessorInterface().GetFifo() = {FIFO_BASE, FIFO_BASE + 0x1'0000, FIFO_BASE};
    for (u32 word = 0; word < WORDS_WAITING; ++word)
      System().GetGPFifo().Write32(word);
    State().gpr[3] = 0x10;
    State().gpr[4] = DATA;
    State().gpr[5] = 0xCC00'8000;
    machine->RunTicks(500);
    // The first waiting word, 0, has covered the 0x11 stored here. The dispatch's own word to the
    // pipe comes last in the burst, at DATA + 28.
    EXPECT_EQ(Read(DATA), 0u);
    EXPECT_EQ(Read(DATA + WORDS_WAITING * sizeof(u32)), 0x11u);
    Stop();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, HasSubstr("summary: checks=2 reports=0 "));
    ExpectTaken(errors, stores);
  }
}

// The replay starts from what the word held before the dispatch, not from what the dispatch had
// stored itself when the host came to write it.
TEST_F(Lockstep, WindsBackAWordThatTheDispatchWroteItselfAndThroughTheHost)
{
  for (const LockstepStores stores : BOTH_WAYS)
  {
    SCOPED_TRACE(fmt::format("stores found by way {}", int(stores)));
    testing::internal::CaptureStderr();
    Start({OpImmediate(OpId::lwz, 6, 4, 0), AddImmediate(3, 1), OpImmediate(OpId::stw, 3, 4, 0),
           Branch(0)},
          stores);
    // The value that both sides must load into r6. A replay that started from the dispatch's own
    // store would load 0xFFFFFFEE instead and be reported.
    Write(DATA, 0x5);
    State().gpr[3] = 0x10;
    State().gpr[4] = DATA;
    State().gpr[7] = STORE_THROUGH_HOST;
    machine->RunTicks(500);
    EXPECT_EQ(State().gpr[6], 0x5u);
    EXPECT_EQ(Read(DATA), 0x11u);
    Stop();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("summary: checks=2 reports=0 "));
  }
}

TEST_F(Lockstep, ReportsADispatchThatChargesTooLittleEvenWhereDivergencesAreNot)
{
  constexpr u32 BDNZ_SELF = 0x4200'0000;
  constexpr u32 NOP = 0x6000'0000;
  // Keeps divergences at this entry out of the reports, which must not silence the complaint about
  // cycles.
  const ScopedVariable whitelisted("STATICRECOMP_LOCKSTEP_WHITELIST", "0x80004000");
  testing::internal::CaptureStderr();
  Start({OpSPR(OpId::mtspr, 3, SPR_CTR), BDNZ_SELF, NOP, Branch(0)});
  // Goes to the count register, so the interpreter takes the bdnz 2000 times, while the module
  // charges 3 for the lot.
  State().gpr[3] = 2000;
  State().gpr[7] = UNDERCHARGE;
  machine->RunTicks(500);
  EXPECT_EQ(State().spr[SPR_CTR], 0u);
  Stop();

  const std::string errors = testing::internal::GetCapturedStderr();
  std::smatch line;
  ASSERT_TRUE(std::regex_search(errors, line,
                                std::regex(R"(\[lockstep\] UNDERCHARGE #1 entry=0x80004000 )"
                                           R"(end=0x8000400C: N_cyc=3 I_cyc=(\d+) deficit=(\d+) )"
                                           R"(\(regs/mem exact\)\n)")))
      << errors;
  const long long interpreted = std::stoll(line[1]);
  // Only a lower bound, one cycle for each turn of the loop; the deficit is then held to the exact
  // count that was printed.
  EXPECT_GE(interpreted, 2000);
  EXPECT_EQ(std::stoll(line[2]), interpreted - 3);
  EXPECT_THAT(errors, HasSubstr(fmt::format(" reports=0 skipped_fallback=0 skipped_zero=0 "
                                            "cap_hits=0 filtered=0 undercharges=1 max_deficit={} ",
                                            interpreted - 3)));
}

// Each case runs with the wrong register, which would give one report if no option were set, so a
// changed count shows the option at work. START at 1 passes over the faulty dispatch and leaves
// the one at END, without a fault, while LIMIT at 1 does the opposite. The trace shows the replay:
// r3 is 0x11 at its third step, not the module's 0x13.
TEST_F(Lockstep, TheOptionsChooseWhatIsCheckedAndShown)
{
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"STATICRECOMP_LOCKSTEP_FILTER", "mem[",
       "reports=0 skipped_fallback=0 skipped_zero=0 cap_hits=0 filtered=1"},
      {"STATICRECOMP_LOCKSTEP_WHITELIST", "1, 0x80004000", "checks=2 reports=0"},
      {"STATICRECOMP_LOCKSTEP_STEPCAP", "0", "cap_hits=2"},
      {"STATICRECOMP_LOCKSTEP_START", "1", "checks=1 reports=0"},
      {"STATICRECOMP_LOCKSTEP_LIMIT", "1", "checks=1 reports=1"},
      {"STATICRECOMP_LOCKSTEP_TRACE", "0x80004000", "step 3: pc=0x80004008 r3=0x00000011"},
  };
  for (const auto& [name, value, text] : cases)
  {
    const ScopedVariable option(name, value);
    EXPECT_THAT(Check(WRONG_REGISTER), HasSubstr(text)) << name;
  }
}

TEST_F(Lockstep, StaysOffWhenNotAskedOrWithoutAModuleAJournalOrWithEXRAM)
{
  {
    const ScopedVariable off("STATICRECOMP_LOCKSTEP", "0");
    testing::internal::CaptureStderr();
    Boot();
    EXPECT_TRUE(RunsNatively(CODE));
    Stop();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("[lockstep]")));
  }
  {
    const LogCapture log(Common::Log::LogType::PowerPC);
    machine.emplace(Machine::Options{.core = "static"});
    EXPECT_TRUE(log.Contains("StaticRecomp: LOCKSTEP requested but no module loaded; ignored."));
    Stop();
  }

  testing::internal::CaptureStderr();
  // The scripted module loads and runs but offers no journal to set, and the checker asks for one
  // even where it would watch pages.
  Boot();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("export; lockstep DISABLED"));

  testing::internal::CaptureStderr();
  System().SetIsWii(true);
  // A second checker is configured by hand on the core that is already running, because the
  // console type is switched only for this call and must be back before the machine goes on.
  StaticRecompLockstep(*static_cast<StaticRecompCore*>(g_static_recomp_core)).Configure();
  System().SetIsWii(false);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("EXRAM cannot be wound back"));
}

// Stores that wait in the data cache cannot be wound back, so the checker leaves such runs alone
// rather than change what they compute.
TEST_F(Lockstep, LeavesARunWithAModelledDataCacheAsItIs)
{
  const std::vector<std::string> cached = {"--set", "Main.Core.AccurateCPUCache=True"};
  ProcessResult unchecked;
  {
    // Confined to the inner scope, so that the second run of the same program has the checker on.
    const ScopedVariable off("STATICRECOMP_LOCKSTEP", "0");
    unchecked = RunGuest("tangles.dol", "static", cached);
  }
  const ProcessResult checked = RunGuest("tangles.dol", "static", cached);
  EXPECT_TRUE(Passed(checked));
  EXPECT_EQ(checked.output, unchecked.output);
  EXPECT_THAT(checked.errors, HasSubstr("no dispatch is checked while the data cache is modelled"));
  EXPECT_THAT(checked.errors, HasSubstr("summary: checks=0 reports=0 "));
}

// A journal would shut the window of stores, and each run of accesses tested once would step from
// its first access and end the dispatch there: the checker would see other dispatches than those
// that run unchecked, and never a run's own way.
TEST_F(Lockstep, ChecksTheDispatchesThatRunUnchecked)
{
  // Picks the number of native dispatches and the cycles out of the core's shutdown line. Equal
  // pairs mean that the checked run was cut into as many dispatches, at the same cost.
  const auto dispatches = [](const ProcessResult& result) {
    std::smatch counts;
    const std::regex shutdown(R"(\[staticrecomp\] shutdown: native=(\d+) .* cycles=(\d+))");
    EXPECT_TRUE(std::regex_search(result.errors, counts, shutdown)) << result.errors;
    return std::pair(counts.str(1), counts.str(2));
  };
  // Without this, an entry already checked would be passed over and the number of checks could not
  // equal the number of dispatches.
  const ScopedVariable every_dispatch("STATICRECOMP_LOCKSTEP_NODEDUP", "1");
  ProcessResult unchecked;
  {
    const ScopedVariable off("STATICRECOMP_LOCKSTEP", "0");
    unchecked = RunGuest("workloads.dol", "static");
  }
  const ProcessResult checked = RunGuest("workloads.dol", "static");
  ASSERT_TRUE(Passed(checked));
  EXPECT_EQ(checked.output, unchecked.output);
  const auto [count, cycles] = dispatches(unchecked);
  EXPECT_EQ(dispatches(checked), std::pair(count, cycles));
  EXPECT_THAT(checked.errors, HasSubstr(fmt::format("summary: checks={} reports=0 ", count)));
}

TEST_F(Lockstep, PassesGeneratedModules)
{
  const ScopedVariable every_dispatch("STATICRECOMP_LOCKSTEP_NODEDUP", "1");
  // Bounds the work for each program: after 20000 checks the rest runs unchecked.
  const ScopedVariable limit("STATICRECOMP_LOCKSTEP_LIMIT", "20000");
  for (const char* program : {"workloads.dol", "video_timing.dol", "many_chunks.dol", "tangles.dol",
                              "nests.dol", "nest_edges.dol", "ways_out.dol"})
  {
    // Checking every dispatch takes minutes under the thread sanitizer.
    const ProcessResult result = RunGuest(program, "static", {"--timeout", "900"});
    EXPECT_TRUE(Passed(result));
    EXPECT_THAT(result.errors, HasSubstr(" reports=0 ")) << program;
    EXPECT_THAT(result.errors, HasSubstr(" cap_hits=0 filtered=0 undercharges=0 ")) << program;
    // Zero reports would prove nothing if the checker had stayed idle. The space at the end keeps
    // a count such as 10 from matching.
    EXPECT_THAT(result.errors, Not(HasSubstr("checks=0 "))) << program;
  }
}
}  // namespace
