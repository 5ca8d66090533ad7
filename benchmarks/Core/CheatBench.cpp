// What the cheat codes cost the machine in each field: a hundred of them, half Gecko codes that the
// handler runs in the console and half Action Replay codes that the host runs.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"

namespace
{
constexpr u64 FIELDS = 1000;
constexpr u32 CODES = 100;
constexpr u32 GECKO_WORDS = 0x8130'0000;
constexpr u32 REPLAY_WORDS = 0x8140'0000;

struct Codes
{
  std::vector<Gecko::GeckoCode> gecko;
  std::vector<ActionReplay::ARCode> replay;
};

// Each keeps a word of its own in place.
Codes MakeCodes()
{
  Codes codes;
  for (u32 i = 0; i < CODES / 2; ++i)
  {
    const u32 offset = 4 * i;
    codes.gecko.push_back({.codes = {{(GECKO_WORDS & 0x01FF'FFFF) | 0x0400'0000 | offset, i, ""}},
                           .name = fmt::format("Gecko {}", i),
                           .enabled = true});
    codes.replay.push_back({.name = fmt::format("Replay {}", i),
                            .ops = {{(REPLAY_WORDS & 0x01FF'FFFF) | 0x0400'0000 | offset, i}},
                            .enabled = true});
  }
  return codes;
}

void Activate(const Codes& codes)
{
  Gecko::SetActiveCodes(codes.gecko);
  ActionReplay::ApplyCodes(codes.replay);
}

// Real time for the fields, past the handler's installation and its first flushes of the cache.
double SecondsForFields(BenchMachine& machine, const Codes& codes)
{
  Activate(codes);
  machine.RunFields(10);
  const auto start = std::chrono::steady_clock::now();
  machine.RunFields(FIELDS);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool CodesApplied(BenchMachine& machine)
{
  const Core::CPUThreadGuard guard(machine.GetSystem());
  const u32 last = CODES / 2 - 1;
  return PowerPC::MMU::HostReadU32(guard, GECKO_WORDS + 4 * last) == last &&
         PowerPC::MMU::HostReadU32(guard, REPLAY_WORDS + 4 * last) == last;
}

// The quickest run of each, in turns on one machine, as the host's load only ever adds to them.
void HundredCodes(benchmark::State& state)
{
  BenchMachine machine(state, "cheat_fields.iso",
                       {.core = "jit", .settings = {"Main.Core.EnableCheats=True"}});
  if (state.error_occurred())
    return;
  const Codes codes = MakeCodes();
  double without = 1e9, with = 1e9;
  for (auto _ : state)
  {
    with = std::min(with, SecondsForFields(machine, codes));
    if (!CodesApplied(machine))
      state.SkipWithError("the codes have not been applied");
    without = std::min(without, SecondsForFields(machine, {}));
  }
  Activate({});
  const double cost = (with - without) / double(FIELDS);
  state.SetLabel(fmt::format("{:.1f} us a field more than without codes, {:.3f}% of a field",
                             cost * 1e6, 100 * cost * BenchMachine::FIELD_RATE));
}
BENCHMARK(HundredCodes)->Name("cheats/100 codes on the jit")->UseRealTime()->Iterations(10);
}  // namespace
