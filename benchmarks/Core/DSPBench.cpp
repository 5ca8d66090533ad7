// The low-level DSP running a microcode of ours that decodes ADPCM through the accelerator, as a
// multiple of the real DSP's speed.

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Assembler.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSPLLE/DSPRoms.h"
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

// With the DSP on a thread of its own, the CPU's side only watches the mailbox.
void WaitForMail(DSP::DSPCoreState& dsp, u32 mail)
{
  while (dsp.mailboxes[DSP::MAILBOX_DSP].load() != (mail | DSP::MAIL_PENDING))
    std::this_thread::yield();
  dsp.ReadMailLow(DSP::MAILBOX_DSP);
}

void SendTask(DSP::DSPCoreState& dsp)
{
  dsp.WriteMailHigh(DSP::MAILBOX_CPU, 0);
  dsp.WriteMailLow(DSP::MAILBOX_CPU, u16(TASK));
}

enum class Runner
{
  Interpreted,
  Compiled,
  CompiledOnItsThread,
};

struct Bench
{
  BenchHost host;
  DSP::DSPCore core{host};
};

// The microcode booted, its task block and its samples in place, and the DSP at its first word.
bool StartMicrocode(Bench& bench, DSP::DSPCoreOptions::CoreKind kind, bool on_thread)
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
  options.on_thread = on_thread;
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
    if (!StartMicrocode(bench, DSP::DSPCoreOptions::CoreKind::Interpreter, false))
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

void ADPCMMicrocode(benchmark::State& state, Runner runner)
{
  const u64 instructions = InstructionsOfOneTask();
  const bool on_thread = runner == Runner::CompiledOnItsThread;
  Bench bench;
  if (instructions == 0 ||
      !StartMicrocode(bench,
                      runner == Runner::Interpreted ? DSP::DSPCoreOptions::CoreKind::Interpreter
                                                    : DSP::DSPCoreOptions::CoreKind::Jit,
                      on_thread))
  {
    return state.SkipWithError("The microcode does not start");
  }
  DSP::DSPCoreState& dsp = bench.core.GetState();

  std::atomic<bool> running = true;
  std::thread dsp_thread;
  if (on_thread)
  {
    dsp_thread = std::thread([&] {
      while (running.load(std::memory_order_relaxed))
        bench.core.RunCycles(1000);
    });
  }

  for (auto _ : state)
  {
    if (on_thread)
    {
      WaitForMail(dsp, READY);
      SendTask(dsp);
      WaitForMail(dsp, DONE);
      continue;
    }
    RunUntilMail(bench.core, READY);
    SendTask(dsp);
    RunUntilMail(bench.core, DONE);
  }
  running = false;
  if (dsp_thread.joinable())
    dsp_thread.join();
  state.counters["emulated_seconds"] = double(instructions) / INSTRUCTIONS_PER_SECOND;
}
}  // namespace

BENCHMARK_CAPTURE(ADPCMMicrocode, Interpreted, Runner::Interpreted)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, interpreted")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ADPCMMicrocode, Compiled, Runner::Compiled)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, compiled")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ADPCMMicrocode, CompiledOnItsThread, Runner::CompiledOnItsThread)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, compiled, on its own thread")
    ->Unit(benchmark::kMicrosecond);
