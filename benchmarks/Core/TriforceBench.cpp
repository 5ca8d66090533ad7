// How fast a Triforce title reads its game: from the media board's DIMM, both its image file and
// the disc that it holds, beside the drive of a console reading the same bytes. The guest sees
// emulated time, in which the board answers at once and the drive takes as long as a disc does;
// so the drive's figure is its emulated time, and the board's the host's time, its only cost.

#include <array>
#include <chrono>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace
{
constexpr u32 DRIVE = 0x0C00'6000;
constexpr u32 READ_SIZE = 1 << 20;
constexpr u32 BUFFER = 0x0040'0000;
constexpr u32 TRANSFER_INTERRUPT = 1 << 4;
// Where the filler file begins on both discs, well inside the image.
constexpr u32 DISC_OFFSET = 0x0010'0000;

class Drive
{
public:
  explicit Drive(Core::System& system) : m_system(system) {}

  // Starts a read; the board's commands are scrambled with the keys at the bottom of RAM, which
  // a command with nothing in its top half leaves in place.
  void StartRead(u32 command, u32 offset, bool scrambled)
  {
    Memory::MemoryManager& memory = m_system.GetMemory();
    const std::array<u32, 3> keys =
        scrambled ? std::array{memory.ReadU32(0), memory.ReadU32(4), memory.ReadU32(8)}
                  : std::array<u32, 3>{};
    const std::array<u32, 3> words = {command, offset >> 2, READ_SIZE};
    Write(0x00, TRANSFER_INTERRUPT);
    for (u32 i = 0; i < words.size(); ++i)
      Write(0x08 + 4 * i, words[i] ^ keys[i]);
    Write(0x14, BUFFER);
    Write(0x18, READ_SIZE);
    Write(0x1C, 1);
  }

  bool IsDone() { return Read(0x00) & TRANSFER_INTERRUPT; }

private:
  void Write(u32 offset, u32 value)
  {
    m_system.GetMemory().GetMMIOMapping()->Write<u32>(m_system, DRIVE + offset, value);
  }
  u32 Read(u32 offset)
  {
    return m_system.GetMemory().GetMMIOMapping()->Read<u32>(m_system, DRIVE + offset);
  }

  Core::System& m_system;
};

double Seconds(Core::System& system, u64 ticks)
{
  return double(ticks) / system.GetSystemTimers().GetTicksPerSecond();
}

void MediaBoardRead(benchmark::State& state, u32 board_address)
{
  // The DIMM's image file, which a game fills the first time it runs.
  const std::string folder = Support::BuildPath("bench_user") + "/Triforce/";
  File::CreateFullPath(folder);
  File::WriteStringToFile(folder + "tridimm_GEJJ6E.bin", std::string(8 << 20, '\x5A'));
  File::WriteStringToFile(folder + "segaboot.gcm", std::string(0x1000, '\x5A'));
  BenchMachine machine(state, "triforce_reader.iso", {.core = "interpreter"});
  if (state.error_occurred())
    return;
  Core::System& system = machine.GetSystem();
  const Core::CPUThreadGuard guard(system);
  Drive drive(system);
  u64 ticks = 0;
  for (auto _ : state)
  {
    const u64 start = system.GetCoreTiming().GetTicks();
    const auto host_start = std::chrono::steady_clock::now();
    drive.StartRead(0xA8, board_address, true);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count());
    if (!drive.IsDone())
      state.SkipWithError("the board did not finish the read at once");
    ticks += system.GetCoreTiming().GetTicks() - start;
  }
  state.SetBytesProcessed(s64(state.iterations()) * READ_SIZE);
  state.SetLabel(fmt::format("{} emulated ms", Seconds(system, ticks) * 1000));
}
BENCHMARK_CAPTURE(MediaBoardRead, , 0x1F00'0000)
    ->Name("read 1 MiB of a game/DIMM image")
    ->UseManualTime();
BENCHMARK_CAPTURE(MediaBoardRead, , DISC_OFFSET)
    ->Name("read 1 MiB of a game/DIMM disc")
    ->UseManualTime();

// The drive reads in emulated time, so the machine runs a field at a time until the read is in.
void DriveRead(benchmark::State& state)
{
  BenchMachine machine(state, "gamecube_reader.iso", {.core = "interpreter"});
  if (state.error_occurred())
    return;
  Core::System& system = machine.GetSystem();
  for (auto _ : state)
  {
    const u64 start = system.GetCoreTiming().GetTicks();
    {
      const Core::CPUThreadGuard guard(system);
      Drive(system).StartRead(0xA800'0000, DISC_OFFSET, false);
    }
    for (int field = 0; field < 60; ++field)
    {
      machine.RunFields(1);
      const Core::CPUThreadGuard guard(system);
      if (Drive(system).IsDone())
        break;
    }
    state.SetIterationTime(Seconds(system, system.GetCoreTiming().GetTicks() - start));
  }
  state.SetBytesProcessed(s64(state.iterations()) * READ_SIZE);
  state.SetLabel("emulated time, to the field");
}
BENCHMARK(DriveRead)
    ->Name("read 1 MiB of a game/ref:console drive")
    ->UseManualTime()
    ->Iterations(8);
}  // namespace
