// The DSP and the mixer, as multiples of real time.

#include <random>

#include "AudioCommon/Mixer.h"
#include "BenchMachine.h"
#include "Core/Core.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXParameterBlock.h"
#include "Core/System.h"

namespace
{
using namespace DSP::HLE;

// Each iteration produces one frame of sound, 5 ms long, either with the emulated DSP or with the
// mixer. AXVoices lays out a command list and a chain of voices in guest memory once, then has the
// microcode process them again and again by mail. Mix pushes new input and pulls the output in the
// same iteration.
constexpr double FRAME_SECONDS = 0.005;

// Measured against the time that one frame of sound lasts.
void ReportSpeed(benchmark::State& state)
{
  // A plain counter, reported as it is: an iteration that takes 0.05 ms against these 5 ms runs at
  // 100 times real time.
  state.counters["emulated_seconds"] = FRAME_SECONDS;
}

// Looping ADPCM noise, resampled, filtered and ramped into the main and the first aux bus.
AXParameterBlock MakeVoice(u32 index)
{
  AXParameterBlock voice{.converter = AXConverter::Linear, .mixer_control = 0x7B, .running = 1};
  voice.volumes.fill({0x1000, 1});
  voice.envelope = {0x7000, 0};
  voice.source = {.looping = 1, .loop_address = {0, 2}, .end_address = {1, 15}};
  // Voice 63 starts at 2 + 64512 = 64514, still below the end address of 0x1000F, or 65551.
  voice.source.current_address.Set(2 + 1024 * index);
  voice.source.coefficients.fill(900);
  voice.source.ratio.Set(0x8000 + 0x400 * index);
  voice.low_pass_enabled = 1;
  voice.low_pass = {0, 0x4000, 0x4000};
  return voice;
}

void AXVoices(benchmark::State& state)
{
  // The pair 0x11, 0 in COMMANDS is the upper and lower half of BLOCKS, so a new address has to be
  // entered in both places.
  constexpr u32 VOICES = 64, LIST = 0x10'0000, BLOCKS = 0x11'0000, BLOCK_SPACING = 256;
  constexpr WordRun LAYOUT[] = {{0, 0, 122}};
  constexpr u16 COMMANDS[] = {0, 0x12, 0, 2, 0x11, 0, 3, 0x0E, 0x13, 0, 0x14, 0, 0x0F};

  BenchMachine machine(state, "idle.dol", {});
  Core::System& system = machine.GetSystem();
  const Core::CPUThreadGuard guard(system);
  std::generate_n(system.GetDSP().GetARAMPointer(), 0x1'0000, std::minstd_rand());
  CopyToEmuByteSwapped(system.GetMemory(), LIST, COMMANDS);
  for (u32 i = 0; i < VOICES; ++i)
  {
    AXParameterBlock voice = MakeVoice(i);
    // Chains the voices: block 0 points to 0x110100, and the last one holds 0, which ends the
    // list.
    voice.next_address.Set(i + 1 < VOICES ? BLOCKS + (i + 1) * BLOCK_SPACING : 0);
    WriteRecord(system.GetMemory(), BLOCKS + i * BLOCK_SPACING, LAYOUT, voice);
  }

  auto& dsp = static_cast<DSPHLE&>(*system.GetDSP().GetDSPEmulator());
  dsp.ReplaceUCode(0xE213'6399);
  for (auto _ : state)
  {
    // One round is three mails: 0xBABE joined with the list's length of 13, the list's address,
    // and the request to continue.
    for (const u32 mail : {JoinHalves(0xBABE, std::size(COMMANDS)), LIST, u32{TASK_CONTINUE}})
    {
      dsp.WriteMailBoxHigh(true, UpperHalf(mail));
      dsp.WriteMailBoxLow(true, LowerHalf(mail));
    }
    // Nothing in the loop reads the replies, so they are dropped before they pile up over the
    // iterations.
    dsp.GetMailQueue().Clear();
  }
  ReportSpeed(state);
}
BENCHMARK(AXVoices)->Name("64 AX voices");

// Both the audio DMA and the disc's stream are playing.
void Mix(benchmark::State& state, bool surround)
{
  const BenchMachine machine(state, "idle.dol", {});
  const auto mixer = std::make_unique<Mixer>(48000);
  std::array<GuestFrame, 240> input;
  std::ranges::generate(input, [random = std::minstd_rand()]() mutable {
    return GuestFrame{s16(random() % 9000), s16(random() % 9000)};
  });

  std::array<s16, 2 * 240> stereo;
  std::array<float, 6 * 240> six_channels;
  for (auto _ : state)
  {
    // 160 frames last 5 ms at 32000 Hz, as do 240 frames at 48000 Hz, the length of the output.
    mixer->PushSamples(std::span(input).first(160));
    mixer->PushStreamingSamples(input);
    benchmark::DoNotOptimize(surround ? mixer->MixSurround(six_channels) : mixer->Mix(stereo));
  }
  ReportSpeed(state);
}
BENCHMARK_CAPTURE(Mix, , false)->Name("mixer, stereo");
BENCHMARK_CAPTURE(Mix, , true)->Name("mixer, surround");
}  // namespace
