// What the cheat codes cost the machine in each field: a hundred of them, half Gecko codes that the
// handler runs in the console and half Action Replay codes that the host runs.

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/FileUtil.h"
#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Support/BuildPaths.h"

namespace
{
constexpr u64 FIELDS = 3000;
constexpr int CODES = 100;

std::string GameSettings(bool with_codes)
{
  if (!with_codes)
    return "";
  std::string gecko = "[Gecko]\n", action_replay = "[ActionReplay]\n", enabled;
  for (int i = 0; i < CODES / 2; ++i)
  {
    gecko += fmt::format("+$Gecko {0}\n{1:08X} {0:08X}\n", i, 0x0530'0000 + 4 * i);
    action_replay += fmt::format("$Replay {0}\n{1:08X} {0:08X}\n", i, 0x0540'0000 + 4 * i);
    enabled += fmt::format("$Replay {}\n", i);
  }
  return gecko + action_replay + "[ActionReplay_Enabled]\n" + enabled;
}

// Real time for the fields, past the handler's installation and its first flushes of the cache.
double SecondsForFields(benchmark::State& state, bool with_codes)
{
  File::CreateDirs(Support::BuildPath("bench_user/GameSettings"));
  File::WriteStringToFile(Support::BuildPath("bench_user/GameSettings/GCBE01.ini"),
                          GameSettings(with_codes));
  BenchMachine machine(state, "cheat_fields.iso",
                       {.core = "jit", .settings = {"Main.Core.EnableCheats=True"}});
  if (state.error_occurred())
    return 0;
  machine.RunFields(10);
  const auto start = std::chrono::steady_clock::now();
  machine.RunFields(FIELDS);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The last code of each kind has written its word.
  const Core::CPUThreadGuard guard(machine.GetSystem());
  const u32 last = CODES / 2 - 1;
  if (with_codes && (PowerPC::MMU::HostReadU32(guard, 0x8130'0000 + 4 * last) != last ||
                     PowerPC::MMU::HostReadU32(guard, 0x8140'0000 + 4 * last) != last))
  {
    state.SkipWithError("the codes have not been applied");
  }
  return seconds;
}

// The quickest run of each, as the machine's load only ever adds to them.
void HundredCodes(benchmark::State& state)
{
  double without = 1e9, with = 1e9;
  for (auto _ : state)
  {
    without = std::min(without, SecondsForFields(state, false));
    with = std::min(with, SecondsForFields(state, true));
  }
  const double cost = (with - without) / double(FIELDS);
  state.SetLabel(fmt::format("{:.1f} us a field more than without codes, {:.3f}% of a field",
                             cost * 1e6, 100 * cost * BenchMachine::FIELD_RATE));
}
BENCHMARK(HundredCodes)->Name("cheats/100 codes on the jit")->UseRealTime()->Iterations(5);
}  // namespace
