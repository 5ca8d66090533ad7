// What it costs to read a setting.

#include <benchmark/benchmark.h>

#include "Common/Config/Config.h"

namespace
{
constinit const SettingDef<float> NUMBER{ConfigSystem::Main, "Core", "EmulationSpeed", 1.0f};
constinit const SettingDef<std::string> TEXT{ConfigSystem::Main, "DSP", "Backend", "Cubeb"};

void Read(benchmark::State& state, const auto* setting)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(GetSetting(*setting));
}

void ReadAfterChange(benchmark::State& state)
{
  InitConfig();
  SetVolatileSetting(NUMBER, 1.5f);
  for (auto _ : state)
  {
    NotifyConfigChanged();
    benchmark::DoNotOptimize(GetSetting(NUMBER));
  }
}
}  // namespace

BENCHMARK_CAPTURE(Read, , &NUMBER)->Name("setting read/cached number");
BENCHMARK_CAPTURE(Read, , &TEXT)->Name("setting read/cached text");
BENCHMARK(ReadAfterChange)->Name("setting read/after a change");
