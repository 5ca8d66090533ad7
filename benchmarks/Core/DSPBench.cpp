// The low-level DSP running a microcode of ours that decodes ADPCM through the accelerator, as a
// multiple of the real DSP's speed: the core alone, and on its own thread in the running machine.

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Assembler.h"
#include "BenchMachine.h"
#include "Common/Swap.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPLLE/DSPLLE.h"
#include "Core/HW/DSPLLE/DSPRoms.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"
#include "Support/BuildPaths.h"

namespace
{
// One instruction for each six ticks of the CPU's 486 MHz.
constexpr double INSTRUCTIONS_PER_SECOND = 486e6 / 6;
constexpr u32 TASK = 0x1000;
constexpr u32 OUTPUT = 0x2000;
constexpr u16 SAMPLES = 2048;
constexpr u32 READY = 0xDCD1'0000;
constexpr u32 DONE = 0xDCD1'0001;

class BenchHost final : public DSP::DSPHost
{
public:
  std::span<u8> GuestRange(u32 address, u32 length) override
  {
    const u32 physical = address & 0x00FF'FFFF;
    return physical + length <= memory.size() ? std::span(memory).subspan(physical, length)
                                              : std::span<u8>();
  }
  u8 ReadAram(u32 address) override { return aram[address % aram.size()]; }
  void WriteAram(u8 value, u32 address) override { aram[address % aram.size()] = value; }
  const u8* ViewAram(u32 address, u32 size) override
  {
    const u32 offset = address % aram.size();
    return offset + size <= aram.size() ? &aram[offset] : nullptr;
  }
  void RaiseCpuInterrupt() override {}
  u64 GetTimeBase() override { return 0; }
  void ShortenCpuSlice(int) override {}
  bool ShouldDumpUCode() override { return false; }
  std::string DumpFolder() override { return {}; }

  std::vector<u8> memory = std::vector<u8>(0x1'0000);
  std::vector<u8> aram = std::vector<u8>(0x1'0000);
};

void PutWord(std::vector<u8>& memory, u32 address, u16 value)
{
  Common::WriteBigEndian<u16>(&memory[address], value);
}

// Runs the DSP until it has sent the mail, and takes it.
void RunUntilMail(DSP::DSPCore& core, u32 mail)
{
  DSP::DSPCoreState& dsp = core.GetState();
  while (dsp.mailboxes[DSP::MAILBOX_DSP].load() != (mail | DSP::MAIL_PENDING))
    core.RunCycles(1000);
  dsp.ReadMailLow(DSP::MAILBOX_DSP);
}

void SendTask(DSP::DSPCoreState& dsp)
{
  dsp.WriteMailHigh(DSP::MAILBOX_CPU, 0);
  dsp.WriteMailLow(DSP::MAILBOX_CPU, u16(TASK));
}

struct Bench
{
  BenchHost host;
  DSP::DSPCore core{host};
};

// The microcode booted, its task block and its samples in place, and the DSP at its first word.
bool StartMicrocode(Bench& bench, DSP::DSPCoreOptions::CoreKind kind)
{
  std::ifstream file(Support::SourcePath("guest/tests/dsp/adpcm.s"));
  const std::string source{std::istreambuf_iterator<char>(file), {}};
  const DSPAssembler::Result ucode = DSPAssembler::Assemble(source);
  if (!ucode.program)
    return false;

  for (size_t i = 0; i < bench.host.aram.size(); ++i)
    bench.host.aram[i] = u8(i * 37 + (i >> 8));
  const u16 task[] = {0,      2,      0,      0x8000, 0,      u16(OUTPUT), SAMPLES, 0x12,
                      0x0400, 0xFE00, 0x0800, 0xFC00, 0x0600, 0xFA00,      0x0200,  0x0100};
  for (size_t i = 0; i < std::size(task); ++i)
    PutWord(bench.host.memory, TASK + 2 * u32(i), task[i]);

  DSP::BuildOpcodeLookup();
  DSP::DSPCoreOptions options;
  options.core_kind = kind;
  if (!DSP::LLE::LoadRomImage(options.irom_image, Support::BuildPath("bin/Sys/GC/dsp_rom.bin")) ||
      !DSP::LLE::LoadRomImage(options.coef_image, Support::BuildPath("bin/Sys/GC/dsp_coef.bin")) ||
      !bench.core.Initialize(std::move(options)))
  {
    return false;
  }
  DSP::DSPCoreState& dsp = bench.core.GetState();
  dsp.UnprotectIram();
  std::ranges::copy(ucode.program->words, dsp.iram);
  dsp.ProtectIram();
  dsp.OnCodeLoaded({});
  dsp.pc = 0;
  dsp.dsp_control = 0;
  return true;
}

// The instructions that one task takes the interpreter, from its first mail to its last: the
// DSP time that every runner's iteration covers.
u64 InstructionsOfOneTask()
{
  static const u64 instructions = [] {
    Bench bench;
    if (!StartMicrocode(bench, DSP::DSPCoreOptions::CoreKind::Interpreter))
      return u64(0);
    DSP::DSPCoreState& dsp = bench.core.GetState();
    RunUntilMail(bench.core, READY);
    const u64 before = dsp.steps_executed;
    SendTask(dsp);
    RunUntilMail(bench.core, DONE);
    return dsp.steps_executed - before;
  }();
  return instructions;
}

double TaskSeconds()
{
  return double(InstructionsOfOneTask()) / INSTRUCTIONS_PER_SECOND;
}

void ADPCMMicrocode(benchmark::State& state, DSP::DSPCoreOptions::CoreKind kind)
{
  Bench bench;
  if (InstructionsOfOneTask() == 0 || !StartMicrocode(bench, kind))
    return state.SkipWithError("The microcode does not start");
  DSP::DSPCoreState& dsp = bench.core.GetState();
  for (auto _ : state)
  {
    RunUntilMail(bench.core, READY);
    SendTask(dsp);
    RunUntilMail(bench.core, DONE);
  }
  state.counters["emulated_seconds"] = TaskSeconds();
}

// A guest program hands the microcode its tasks through the real registers, and the machine feeds
// the DSP and waits for it as it does for a game. An iteration is some fields of the machine
// running flat out; the emulated time that they cover is the machine's own, and the label tells how
// much of it the DSP spent in tasks.
constexpr u32 TASKS_DONE = 0x8120'0000;
constexpr u64 FIELDS = 6;

struct Progress
{
  u64 ticks;
  u32 tasks;
};

Progress ReadProgress(BenchMachine& machine)
{
  Core::System& system = machine.GetSystem();
  const Core::CPUThreadGuard guard(system);
  return {system.GetCoreTiming().GetTicks(), PowerPC::MMU::HostReadU32(guard, TASKS_DONE)};
}

bool DSPIsOnItsThread(BenchMachine& machine)
{
  const auto& dsp = static_cast<DSP::LLE::DSPLLE&>(*machine.GetSystem().GetDSP().GetDSPEmulator());
  return dsp.IsOnThread();
}

// The program leaves the video clock as the region's preset has it, and an NTSC preset's doubles
// the rate of fields: the region is fixed, so that no host's locale decides what a field covers.
void ADPCMMicrocodeInTheMachine(benchmark::State& state, const char* program, bool dsp_thread)
{
  BenchMachine machine(
      state, program,
      {.core = "jit",
       .settings = {"Main.Core.FallbackRegion=2", "Main.Core.DSPHLE=False",
                    "Main.DSP.EnableJIT=True",
                    fmt::format("Main.DSP.DSPThread={}", dsp_thread ? "True" : "False"),
                    "Main.Core.EmulationSpeed=0"}});
  if (state.error_occurred() || InstructionsOfOneTask() == 0)
    return state.SkipWithError("The microcode does not start");
  while (ReadProgress(machine).tasks == 0 && !state.error_occurred())
    machine.RunFields(1);

  const Progress first = ReadProgress(machine);
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    machine.RunFields(FIELDS);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(seconds.count());
  }
  const Progress last = ReadProgress(machine);
  if (state.error_occurred())
    return;
  if (DSPIsOnItsThread(machine) != dsp_thread)
    return state.SkipWithError("The DSP has changed threads");
  if (last.tasks == first.tasks)
    return state.SkipWithError("The microcode has finished no task");

  const double ticks_per_second = machine.GetSystem().GetSystemTimers().GetTicksPerSecond();
  const double emulated = double(last.ticks - first.ticks) / ticks_per_second;
  state.counters["emulated_seconds"] = emulated / double(state.iterations());
  const double in_tasks = double(last.tasks - first.tasks) * TaskSeconds() / emulated;
  state.SetLabel(fmt::format("in tasks {:.0f}% of the time", 100 * in_tasks));
}
}  // namespace

BENCHMARK_CAPTURE(ADPCMMicrocode, Interpreted, DSP::DSPCoreOptions::CoreKind::Interpreter)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, interpreted")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ADPCMMicrocode, Compiled, DSP::DSPCoreOptions::CoreKind::Jit)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, compiled")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ADPCMMicrocodeInTheMachine, Interrupted, "dsp_tasks_interrupted.dol", true)
    ->Name("Tasks of 2048 ADPCM samples through our microcode in the machine/low-level DSP, "
           "compiled, on its own thread, the CPU taking its interrupt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ADPCMMicrocodeInTheMachine, Polled, "dsp_tasks_polled.dol", true)
    ->Name("Tasks of 2048 ADPCM samples through our microcode in the machine/low-level DSP, "
           "compiled, on its own thread, the CPU polling its mailbox")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ADPCMMicrocodeInTheMachine, OnTheCPUThread, "dsp_tasks_interrupted.dol", false)
    ->Name("Tasks of 2048 ADPCM samples through our microcode in the machine/low-level DSP, "
           "compiled, on the CPU thread, the CPU taking its interrupt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
