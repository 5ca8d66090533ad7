// Random programs must leave the JIT and the interpreter with the same registers and memory.

#include <set>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/X64/HostCpuInfo.h"
#include "Core/CoreTiming.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Debug/BreakPoints.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/PowerPC.h"
#include "RandomProgram.h"
#include "Support/Machine.h"

namespace
{
constexpr u32 PROGRAM_COUNT = 600;
constexpr size_t PROGRAM_LENGTH = 120;
constexpr u64 ENOUGH_TICKS = 10'000;
// Where the bursts from the gather pipe go, well away from the code and the data.
constexpr u32 FIFO_BASE = 0x0020'0000;
constexpr u32 FIFO_END = FIFO_BASE + 0x10'0000;

enum class Host
{
  AsItIs,
  // The fused multiply-adds are computed in software, beside the three-operand forms.
  WithoutFMA,
  // Intel takes the other side of a vendor test, if this host is AMD.
  WithoutAVX,
  OnlySSE2,
};

struct Variant
{
  const char* name;
  Host host = Host::AsItIs;
  std::vector<std::string> settings = {};
  bool interprets = false;
  // Every branch then calls the host with the registers that it must keep.
  bool watches_branches = false;
  // The static core without a module runs everything in its sub-core, which links no blocks and
  // asks before each lookup whether the address may run natively.
  bool as_fallback = false;
  // Breakpoints that neither stop nor log lie all over the code, each a call of the host that the
  // block's registers and what it knows of them must come through.
  bool passes_breakpoints = false;
};

void PrintTo(const Variant& variant, std::ostream* stream)
{
  *stream << variant.name;
}

void Impersonate(Host host)
{
  if (host == Host::AsItIs)
    return;
  cpu_info.bFMA = false;
  if (host == Host::WithoutFMA)
    return;
  cpu_info.bAVX = cpu_info.bBMI2 = false;
  cpu_info.vendor = HostCpuVendor::Intel;
  if (host == Host::WithoutAVX)
    return;
  cpu_info.bSSE3 = cpu_info.bSSSE3 = cpu_info.bSSE4_1 = false;
  cpu_info.bBMI1 = cpu_info.bLZCNT = cpu_info.bMOVBE = false;
  cpu_info.bIntelAtom = true;
}

// By whether the branch was taken, then by whether instructions were translated.
using BranchHits = std::array<std::array<BranchWatch::HitCounts, 2>, 2>;

// Empties the watch.
BranchHits TakeBranchHits(BranchWatch& watch)
{
  BranchHits hits;
  for (const bool taken : {false, true})
  {
    for (const bool translated : {false, true})
      hits[taken][translated] = watch.GetHits(taken, translated);
  }
  watch.Clear();
  return hits;
}

struct Outcome
{
  RegisterFile registers;
  std::vector<u8> data;
  // What was written to the gather pipe, whether sent on in bursts yet or not.
  std::vector<u8> piped;
  BranchHits branches = {};
};

void CompareBranchHits(const BranchHits& expected, const BranchHits& actual, std::string& text)
{
  const auto count = [](const BranchWatch::HitCounts& hits, const BranchWatch::Key& key) {
    const auto found = hits.find(key);
    return found == hits.end() ? u64{0} : found->second;
  };
  for (const bool taken : {false, true})
  {
    for (const bool translated : {false, true})
    {
      const BranchWatch::HitCounts& want = expected[taken][translated];
      const BranchWatch::HitCounts& got = actual[taken][translated];
      BranchWatch::HitCounts both = want;
      both.insert(got.begin(), got.end());
      for (const auto& [key, unused] : both)
      {
        if (const u64 times = count(want, key); times != count(got, key))
        {
          text += fmt::format("branch {:x} to {:x} ({:08x}, {}) should be counted {} times, but "
                              "is {} times\n",
                              key.Origin(), key.Destination(), key.instruction,
                              taken ? "taken" : "not taken", times, count(got, key));
        }
      }
    }
  }
}

std::string Differences(const Outcome& expected, const Outcome& actual, u32 cr_bits)
{
  std::string text;
  const auto compare = [&text](std::string_view name, size_t index, u64 want, u64 got) {
    if (want != got)
      text += fmt::format("{}[{}] should be {:x}, but is {:x}\n", name, index, want, got);
  };

  const RegisterFile &want = expected.registers, &got = actual.registers;
  for (size_t i = 0; i < 32; ++i)
  {
    compare("gpr", i, want.gpr[i], got.gpr[i]);
    compare("ps0", i, want.ps[i].ps0, got.ps[i].ps0);
    compare("ps1", i, want.ps[i].ps1, got.ps[i].ps1);
  }
  for (size_t i = 0; i < want.spr.size(); ++i)
    compare("spr", RegisterFile::SPRS[i], want.spr[i], got.spr[i]);
  compare("cr", 0, want.cr & cr_bits, got.cr & cr_bits);
  compare("xer", 0, want.xer, got.xer);
  compare("fpscr", 0, want.fpscr, got.fpscr);
  compare("pc", 0, want.pc, got.pc);
  for (size_t i = 0; i < expected.data.size(); ++i)
    compare("data", i, expected.data[i], actual.data[i]);
  compare("piped bytes", 0, expected.piped.size(), actual.piped.size());
  for (size_t i = 0; i < std::min(expected.piped.size(), actual.piped.size()); ++i)
    compare("piped", i, expected.piped[i], actual.piped[i]);
  CompareBranchHits(expected.branches, actual.branches, text);
  return text;
}

class RandomPrograms : public testing::TestWithParam<Variant>
{
protected:
  RandomPrograms()
  {
    Impersonate(GetParam().host);
    std::vector<std::string> settings = GetParam().settings;
    settings.push_back("Session.Core.UseFMA=True");
    m_machine.emplace(Support::Machine::Options{.core = GetParam().as_fallback ? "static" : "jit",
                                                .settings = settings});
    if (GetParam().watches_branches)
      GetBranchWatch().Start();
    for (u32 address = RandomProgram::CODE_ADDRESS + 8;
         GetParam().passes_breakpoints && address < RandomProgram::CODE_ADDRESS + 0x400;
         address += 20)
    {
      m_machine->GetSystem().GetPowerPC().GetBreakPoints().Add(address, false, false, std::nullopt);
    }
    m_slice_end = m_machine->GetSystem().GetCoreTiming().RegisterEvent(
        "RandomProgramSliceEnd", [](Core::System&, u64, s64) {});
  }

  ~RandomPrograms() override
  {
    // The watch outlives the machine.
    GetBranchWatch().Pause();
    GetBranchWatch().Clear();
    m_machine.reset();
    cpu_info = m_host;
  }

  BranchWatch& GetBranchWatch() const
  {
    return m_machine->GetSystem().GetPowerPC().GetBranchWatch();
  }

  Jit64& GetJit() const
  {
    JitBase& core = *m_machine->GetSystem().GetJitInterface().GetCore();
    return *static_cast<Jit64*>(core.GetExecutionCore());
  }

  // Empty when the two cores agree.
  std::string Compare(const std::vector<OpId>& repertoire, u32 seed, size_t length)
  {
    Core::System& system = m_machine->GetSystem();
    const std::span data(system.GetMemory().GetPointerForRange(RandomProgram::DATA_ADDRESS,
                                                               RandomProgram::DATA_SIZE),
                         RandomProgram::DATA_SIZE);
    ProcessorInterface::CPUFifo& fifo = system.GetProcessorInterface().GetFifo();
    const auto empty_pipe = [&] {
      fifo = {FIFO_BASE, FIFO_END, FIFO_BASE};
      system.GetGPFifo().ResetGatherPipe();
    };
    const auto capture = [&] {
      const PowerPC::PowerPCState& state = system.GetPPCState();
      std::vector<u8> piped(fifo.write_pointer - FIFO_BASE);
      system.GetMemory().CopyFromEmu(piped.data(), FIFO_BASE, piped.size());
      piped.insert(piped.end(), state.gather_pipe_base, state.gather_pipe_cursor);
      return Outcome{RegisterFile(state), {data.begin(), data.end()}, std::move(piped)};
    };

    // While the watch records, the interpreter counts the branches of the program it makes.
    BranchWatch& watch = GetBranchWatch();
    watch.Clear();
    RandomProgram program(system, GetJit(), seed);
    empty_pipe();
    const Outcome start = capture();
    if (!program.Generate(repertoire, length))
      return {};
    ++compared;
    Outcome expected = capture();
    expected.branches = TakeBranchHits(watch);
    executed.insert(program.GetExecuted().begin(), program.GetExecuted().end());

    // The JIT goes on round the branch to itself that ends the program.
    // An event somewhere in the program ends a time slice there, often inside a loop.
    const auto run_compiled = [&] {
      start.registers.Restore(system.GetPPCState());
      std::ranges::copy(start.data, data.begin());
      empty_pipe();
      CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
      timing.ScheduleEvent(s64(1 + seed * 2654435761u % (program.GetCycles() + 1)), m_slice_end);
      m_machine->RunTicks(ENOUGH_TICKS + 2 * program.GetCycles());
      timing.RemoveEvent(m_slice_end);
      Outcome actual = capture();
      actual.branches = TakeBranchHits(watch);
      const u32 end = expected.registers.pc;
      for (auto& by_translation : actual.branches[true])
        by_translation.erase({BranchWatch::PackAddresses(end, end), Asm::HALT});
      return actual;
    };
    m_machine->LoadCode(RandomProgram::CODE_ADDRESS, program.GetCode());
    const Outcome actual = run_compiled();
    recorded_branches |= !std::ranges::all_of(actual.branches, [](const auto& by_translation) {
      return by_translation[0].empty() && by_translation[1].empty();
    });

    // The first run links each exit only once it has left through it; the second takes the links.
    std::string report = Differences(expected, actual, program.GetComparableCRBits());
    if (report.empty())
    {
      report = Differences(expected, run_compiled(), program.GetComparableCRBits());
      if (!report.empty())
        report = "run again through its linked blocks:\n" + report;
    }
    for (const u32 word : report.empty() ? Asm::Code{} : program.GetCode())
      report += fmt::format("{:08x} {}\n", word, PPCTables::GetOpInfo(word).opname);
    return report;
  }

  // A seed's shorter programs are the beginnings of its longer ones.
  std::string CompareShortestThatDiffers(const std::vector<OpId>& repertoire, u32 seed)
  {
    std::string report;
    for (size_t length = 1; length <= PROGRAM_LENGTH && report.empty(); ++length)
      report = Compare(repertoire, seed, length);
    return report;
  }

  std::set<OpId> executed;
  u32 compared = 0;
  bool recorded_branches = false;

private:
  const HostCpuInfo m_host = cpu_info;
  std::optional<Support::Machine> m_machine;
  CoreTiming::EventType* m_slice_end = nullptr;
};

// Each kind gets programs of its own as well, so that its results feed each other.
std::array<std::vector<OpId>, 3> SplitByKind(const std::vector<OpId>& all)
{
  std::array<std::vector<OpId>, 3> repertoires = {all};
  for (const OpId id : all)
  {
    const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
    if (info.type == OpType::Integer)
      repertoires[1].push_back(id);
    else if (info.Has(FL_USES_FPU) || id == OpId::mtspr)
      repertoires[2].push_back(id);
  }
  return repertoires;
}
}  // namespace

TEST_P(RandomPrograms, RunAsInTheInterpreter)
{
  const auto repertoires = SplitByKind(RandomProgram::Repertoire(GetJit()));
  // Under --gtest_shuffle, every repetition has new programs.
  const u32 first_seed =
      GTEST_FLAG_GET(shuffle) ? testing::UnitTest::GetInstance()->random_seed() << 14 : 0;

  for (u32 seed = first_seed; seed < first_seed + PROGRAM_COUNT; ++seed)
  {
    const std::vector<OpId>& repertoire = repertoires[seed % repertoires.size()];
    const std::string report = Compare(repertoire, seed, PROGRAM_LENGTH);
    ASSERT_TRUE(report.empty()) << "seed " << seed << '\n'
                                << CompareShortestThatDiffers(repertoire, seed);
  }
  EXPECT_GT(compared, PROGRAM_COUNT * 3 / 4);
  EXPECT_EQ(executed.size(), repertoires[0].size());
  EXPECT_EQ(GetJit().GetFallbackCount() != 0, GetParam().interprets);
  EXPECT_EQ(recorded_branches, GetParam().watches_branches);
}

INSTANTIATE_TEST_SUITE_P(
    , RandomPrograms,
    testing::Values(
        Variant{"Default"},
        Variant{"Accurate", Host::AsItIs, {"Main.Core.AccurateNaNs=True", "Main.Core.FPRF=True"}},
        Variant{"WithoutAVX", Host::WithoutAVX, {"Main.Core.LargeEntryPointsMap=False"}},
        Variant{
            "WithoutFMA", Host::WithoutFMA, {"Main.Core.AccurateNaNs=True", "Main.Core.FPRF=True"}},
        Variant{"OnlySSE2", Host::OnlySSE2, {"Main.Core.AccurateNaNs=True", "Main.Core.FPRF=True"}},
        Variant{"Guarded", Host::AsItIs, {"Main.Core.Fastmem=False"}},
        Variant{"GuardedWithMemoryChecks",
                Host::OnlySSE2,
                {"Main.Core.Fastmem=False", "Main.Core.MMU=True"}},
        Variant{"MemoryChecks", Host::AsItIs, {"Main.Core.MMU=True"}},
        Variant{"WithoutArena", Host::AsItIs, {"Main.Core.FastmemArena=False"}},
        Variant{"WithoutRegisterCache", Host::AsItIs, {"Main.Debug.JitRegisterCacheOff=True"}},
        Variant{"Profiling",
                Host::AsItIs,
                {"Main.Interface.DebugModeEnabled=True", "Main.Debug.JitEnableProfiling=True"}},
        Variant{"IntegersInterpreted", Host::AsItIs, {"Main.Debug.JitIntegerOff=True"}, true},
        Variant{"BranchesInterpreted", Host::AsItIs, {"Main.Debug.JitBranchOff=True"}, true},
        Variant{"FloatsInterpreted", Host::AsItIs, {"Main.Debug.JitFloatingPointOff=True"}, true},
        Variant{"PairsInterpreted", Host::OnlySSE2, {"Main.Debug.JitPairedOff=True"}, true},
        // Arithmetic is then left to the interpreter, and the whole FPSCR is compared.
        Variant{"FloatExceptions", Host::AsItIs, {"Main.Core.FloatExceptions=True"}, true},
        Variant{"AccessesInterpreted", Host::AsItIs, {"Main.Debug.JitLoadStoreOff=True"}, true},
        Variant{"SystemRegistersInterpreted",
                Host::AsItIs,
                {"Main.Debug.JitSystemRegistersOff=True"},
                true},
        Variant{"WithoutFollowingBranches", Host::AsItIs, {"Main.Core.JITFollowBranch=False"}},
        Variant{"BranchesWatched", Host::AsItIs, {}, false, true},
        Variant{"BranchesWatchedWithoutAVX", Host::OnlySSE2, {"Main.Core.MMU=True"}, false, true},
        Variant{"AsFallback", Host::AsItIs, {}, false, false, true},
        Variant{
            "AsFallbackWithMemoryChecks", Host::AsItIs, {"Main.Core.MMU=True"}, false, false, true},
        Variant{"BreakPointsPassed",
                Host::AsItIs,
                {"Main.Interface.DebugModeEnabled=True"},
                false,
                false,
                false,
                true}),
    testing::PrintToStringParamName());
