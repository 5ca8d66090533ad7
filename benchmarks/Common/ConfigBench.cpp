// What it costs to read a setting, and to load a settings file.

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Common/Config/Config.h"
#include "Common/IniDocument.h"

namespace
{
// Times reads of a setting, both undisturbed and right after a change notice, and the loading of
// generated settings files. ReadAfterChange announces a change before each read, so its figure
// includes the notice itself.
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
  // Not undone afterwards, so a benchmark that runs later in the process would read 1.5 as well.
  SetVolatileSetting(NUMBER, 1.5f);
  for (auto _ : state)
  {
    NotifyConfigChanged();
    benchmark::DoNotOptimize(GetSetting(NUMBER));
  }
}

// The time a section should stay the same however many there are.
void LoadSections(benchmark::State& state)
{
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("sections-{}.ini", state.range(0));
  {
    // The enclosing scope closes the stream, which puts all of the text in the file before the
    // first load.
    std::ofstream file(path, std::ios::binary);
    for (int64_t i = 0; i < state.range(0); ++i)
      file << fmt::format("[Section{}]\nKey = {}\n", i, i);
  }
  for (auto _ : state)
  {
    IniDocument document;
    benchmark::DoNotOptimize(document.Load(path.string()));
  }
  // Counts sections, not files: 3 loads of 10'000 sections are 30'000 items, which makes the two
  // sizes comparable.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove(path);
}
}  // namespace

BENCHMARK(LoadSections)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Name("settings file/sections");
BENCHMARK_CAPTURE(Read, , &NUMBER)->Name("setting read/cached number");
BENCHMARK_CAPTURE(Read, , &TEXT)->Name("setting read/cached text");
BENCHMARK(ReadAfterChange)->Name("setting read/after a change");
