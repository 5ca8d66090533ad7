// The machine's own costs: starting, idling, keeping time and saving.

#include <cstring>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/PointerWrap.h"
#include "Common/Threading/WorkerCrew.h"
#include "Core/Core.h"
#include "Core/HW/AddressMap.h"
#include "Core/HW/DSP.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/MMU.h"
#include "Core/State.h"
#include "Core/System.h"

namespace
{
using GuestRun::Session;

// What the lambda holds is all that counts: callers put allocation and other set-up before the
// call and teardown after it, and hand the result to the library or sum it themselves.
double SecondsOf(const auto& action)
{
  const auto start = Session::Clock::now();
  action();
  return std::chrono::duration<double>(Session::Clock::now() - start).count();
}

void Start(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Lives outside the timed lambda, so the machine is torn down at the end of the iteration,
    // after its time has been set: the boot counts and the shutdown does not.
    std::optional<BenchMachine> machine;
    state.SetIterationTime(
        SecondsOf([&] { machine.emplace(state, "idle.dol", GuestRun::MachineOptions{}); }));
  }
}
BENCHMARK(Start)->Name("boot to the first instruction")->UseManualTime()->Iterations(10);

void Idle(benchmark::State& state, const char* core, const char* speed)
{
  constexpr u64 FIELDS = 120;
  BenchMachine machine(
      state, "idle.dol",
      {.core = core, .settings = {fmt::format("Main.Core.EmulationSpeed={}", speed)}});
  if (state.error_occurred())
    return;
  // Two fields go by untimed, to keep the work that follows a boot out of the first iteration.
  machine.RunFields(2);

  // Summed here as well as by the library, because the label needs a rate of its own: 10
  // iterations that take 4 seconds in all give 10 * 120 / 4 = 300.00 fields a second.
  double seconds = 0;
  for (auto _ : state)
    seconds += SecondsOf([&] { machine.RunFields(FIELDS); });
  // The guest time of one iteration, not of the whole run.
  state.counters["emulated_seconds"] = FIELDS / BenchMachine::FIELD_RATE;
  state.SetLabel(fmt::format("{:.2f} fields a second", state.iterations() * FIELDS / seconds));
}
BENCHMARK_CAPTURE(Idle, , "jit", "0")->Name("idle guest/jit")->UseRealTime();
BENCHMARK_CAPTURE(Idle, , "cached", "0")->Name("idle guest/cached")->UseRealTime();
// A throttled guest takes as long as the time it emulates, however quick the host, so the count is
// held to two iterations, or 240 fields.
BENCHMARK_CAPTURE(Idle, , "cached", "1")
    ->Name("idle guest/throttled")
    ->UseRealTime()
    ->Iterations(2);

// Adds one to each word of 16 KiB, as the interpreter would: every access starts from the MMU.
template <typename Increment>
void IncrementWords(benchmark::State& state, Increment increment)
{
  constexpr u32 WORDS = 4096;
  for (auto _ : state)
  {
    for (u32 i = 0; i < WORDS; ++i)
    {
      increment(i * sizeof(u32));
      benchmark::ClobberMemory();
    }
  }
}

void HostWords(benchmark::State& state)
{
  // Has to hold at least 16 KiB, as the last increment is at offset 4095 * 4 = 16380.
  std::vector<u8> memory(PowerPC::BAT_BLOCK_SIZE);
  IncrementWords(state, [&](u32 at) {
    Common::WriteBigEndian<u32>(&memory[at], Common::ReadBigEndian<u32>(&memory[at]) + 1);
  });
}
BENCHMARK(HostWords)->Name("4096 loads and stores/ref:a big-endian array");

void GuestWords(benchmark::State& state, u32 base)
{
  BenchMachine machine(state, "idle.dol", {.core = "interpreter"});
  // Held across the whole loop, so that the CPU thread stays out of the MMU while this thread uses
  // it, and so that taking the guard is not part of an iteration.
  const Core::CPUThreadGuard guard(machine.GetSystem());
  PowerPC::MMU& mmu = machine.GetSystem().GetMMU();
  IncrementWords(state, [&](u32 at) { mmu.WriteU32(mmu.ReadU32(base + at) + 1, base + at); });
}
BENCHMARK_CAPTURE(GuestWords, , 0x8010'0000)->Name("4096 loads and stores/MMU, cached RAM");
BENCHMARK_CAPTURE(GuestWords, , 0xC010'0000)->Name("4096 loads and stores/MMU, uncached RAM");

// Copies the guest's RAM from where it lives into a new buffer, as a save does.
void CopyRAM(benchmark::State& state, bool all)
{
  BenchMachine machine(state, "idle.dol", {.core = "interpreter"});
  Core::System& system = machine.GetSystem();
  const Memory::MemoryManager& memory = system.GetMemory();
  // Views of the machine's own memory, not copies. Without `all` there is a single region, as long
  // as the real RAM size rather than the size that the whole save uses.
  std::vector<std::span<const u8>> regions = {
      {memory.GetRAM(), all ? memory.GetRamSize() : memory.GetRamSizeReal()}};
  if (all)
  {
    regions.emplace_back(memory.GetFakeVMEM(), memory.GetFakeVMemSize());
    regions.emplace_back(system.GetDSP().GetARAMPointer(), system.GetDSP().GetARAMSize());
  }
  size_t size = 0;
  for (const std::span<const u8> region : regions)
    size += region.size();

  for (auto _ : state)
  {
    // Allocated and zeroed before the clock starts, so the time is that of the copying alone and
    // not of the new buffer's first touch.
    std::vector<u8> target(size);
    state.SetIterationTime(SecondsOf([&] {
      u8* at = target.data();
      for (const std::span<const u8> region : regions)
      {
        std::memcpy(at, region.data(), region.size());
        at += region.size();
      }
      benchmark::ClobberMemory();
    }));
  }
  state.SetLabel(fmt::format("{} MiB", size >> 20));
}
BENCHMARK_CAPTURE(CopyRAM, , true)
    ->Name("pause of a save/ref:one copy of all the guest's RAM")
    ->UseManualTime();
BENCHMARK_CAPTURE(CopyRAM, , false)
    ->Name("pause of a save/ref:one copy of main RAM alone")
    ->UseManualTime();

// What a save does while the guest waits, as State::SaveToBuffer has it: into a new buffer, with
// the pages of guest RAM provided beforehand and a crew of copiers. The first save of a run is the
// one that needs those pages.
void SavePause(benchmark::State& state, bool first_of_run)
{
  Common::WorkerCrew crew;
  crew.Start(PointerWrap::UsefulCopyThreads() - 1, "Save state copier");
  // Kept across iterations, so that later saves meet a machine that has been saved before. For the
  // first save of a run it is replaced each time.
  std::optional<BenchMachine> machine;
  for (auto _ : state)
  {
    if (first_of_run || !machine)
    {
      state.PauseTiming();
      machine.emplace(state, "idle.dol", GuestRun::MachineOptions{.core = "interpreter"});
      state.ResumeTiming();
    }
    Core::System& system = machine->GetSystem();
    // A pass that writes nothing and only counts. Its position afterwards is the size of the
    // buffer, so the call below has to wait for the CPU thread to finish before the position is
    // read.
    PointerWrap measure({}, PointerWrap::Mode::Measure);
    Core::RunOnCPUThread(
        system, [&] { State::DoState(system, measure); }, true);
    // New and zeroed for each save, as ToZeroedBuffer expects; reusing the last one would hand it
    // old contents.
    std::vector<u8> buffer(measure.Position());
    Core::RunWhileBuilt(system, [&] { system.GetMemory().PopulateRegions(); });

    const auto save = [&] {
      PointerWrap p = PointerWrap::ToZeroedBuffer(buffer, &crew);
      State::DoState(system, p);
    };
    // The time runs from the request until the CPU thread has finished the save, so the handover
    // to that thread is part of the pause.
    state.SetIterationTime(SecondsOf([&] { Core::RunOnCPUThread(system, save, true); }));
    state.SetLabel(fmt::format("{} MiB", buffer.size() >> 20));
  }
}
BENCHMARK_CAPTURE(SavePause, , false)->Name("pause of a save/the whole machine")->UseManualTime();
BENCHMARK_CAPTURE(SavePause, , true)
    ->Name("pause of a save/the first of a run")
    ->UseManualTime()
    ->Iterations(10);
}  // namespace
