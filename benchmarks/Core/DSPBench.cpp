// The low-level DSP running a microcode of ours that decodes ADPCM through the accelerator, as a
// multiple of the real DSP's speed.

#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "Assembler.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Interpreter/DSPInterpreter.h"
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

void ADPCMMicrocode(benchmark::State& state)
{
  std::ifstream file(Support::SourcePath("guest/tests/dsp/adpcm.s"));
  const std::string source{std::istreambuf_iterator<char>(file), {}};
  const DSPAssembler::Result ucode = DSPAssembler::Assemble(source);
  if (!ucode.program)
    return state.SkipWithError("The microcode does not assemble");

  BenchHost host;
  for (size_t i = 0; i < host.aram.size(); ++i)
    host.aram[i] = u8(i * 37 + (i >> 8));
  const u16 task[] = {0,      2,      0,      0x8000, 0,      u16(OUTPUT), SAMPLES, 0x12,
                      0x0400, 0xFE00, 0x0800, 0xFC00, 0x0600, 0xFA00,      0x0200,  0x0100};
  for (size_t i = 0; i < std::size(task); ++i)
    PutWord(host.memory, TASK + 2 * u32(i), task[i]);

  DSP::BuildOpcodeLookup();
  DSP::DSPCore core(host);
  DSP::DSPCoreOptions options;
  if (!DSP::LLE::LoadRomImage(options.irom_image, Support::BuildPath("bin/Sys/GC/dsp_rom.bin")) ||
      !DSP::LLE::LoadRomImage(options.coef_image, Support::BuildPath("bin/Sys/GC/dsp_coef.bin")) ||
      !core.Initialize(std::move(options)))
  {
    return state.SkipWithError("The DSP does not start");
  }
  DSP::DSPCoreState& dsp = core.GetState();
  dsp.UnprotectIram();
  std::ranges::copy(ucode.program->words, dsp.iram);
  dsp.ProtectIram();
  dsp.OnCodeLoaded({});
  dsp.pc = 0;
  dsp.dsp_control = 0;

  u64 instructions = 0;
  for (auto _ : state)
  {
    const u64 before = dsp.steps_executed;
    RunUntilMail(core, READY);
    dsp.WriteMailHigh(DSP::MAILBOX_CPU, 0);
    dsp.WriteMailLow(DSP::MAILBOX_CPU, u16(TASK));
    RunUntilMail(core, DONE);
    instructions += dsp.steps_executed - before;
  }
  state.counters["emulated_seconds"] =
      double(instructions) / INSTRUCTIONS_PER_SECOND / double(state.iterations());
}
}  // namespace

BENCHMARK(ADPCMMicrocode)
    ->Name("2048 ADPCM samples through our microcode/low-level DSP, interpreted")
    ->Unit(benchmark::kMicrosecond);
