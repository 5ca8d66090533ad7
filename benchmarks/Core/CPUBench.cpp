// The workloads of guest/bench on every CPU core, beside qemu-ppc and the host itself.
//
// The machine's speed drifts, by as much as twice within a minute, so a core is only compared with
// runs taken over the same stretch of time. The first of a workload's benchmarks to run samples all
// of the workload's variants that the filter selects, in rounds: each round runs qemu-ppc, the host
// and every core once, in that fixed order, and the rounds repeat. The interpreters, at about a
// second a run, take part in every other round. A first round is thrown away: the first run of a
// program or core in a process pays for memory that the system hands out for the first time (guest
// RAM, code space, the heap) and for files not yet read, and on a freshly booted machine that has
// taken longer than a whole workload.
//
// Each guest run follows a run of bench_nothing on the same variant, which takes the time that the
// program spends before its workload. Every variant's benchmark then reports, as its one manual
// time, the same statistic: the median of its workload's runs less the median of its start-up runs.
// A run counts only if it prints the host's digest, and a figure that its start-up leaves at zero
// or below is an error.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/Process.h"
#include "bench/workloads.h"

namespace
{
constexpr int ROUNDS = 7;
// Before the rounds that count.
constexpr int WARM_UP_ROUND = -1;

struct Workload
{
  std::string Program() const { return "bench_" + name; }
  std::string Digest(u32 result) const { return fmt::format("{} {:08x}", name, result); }

  std::string name;
  u32 (*run)(u32 rounds);
  u32 rounds;
};

// One run of a program: how long it took, and what it has printed.
struct Run
{
  double seconds = 0;
  std::string output;
  std::string error;
};

struct Variant
{
  std::string name;
  // Runs a guest program; empty for the host, which runs the workload itself.
  std::function<Run(const std::string& program)> run_guest;
  bool is_slow = false;
};

struct Samples
{
  std::vector<double> runs;
  std::vector<double> start_ups;
  std::string error;
};

template <typename Function>
double SecondsOf(Function function)
{
  const auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Run OnHost(const Workload& workload)
{
  u32 result = 0;
  Run run;
  run.seconds = SecondsOf([&] { result = workload.run(workload.rounds); });
  run.output = workload.Digest(result);
  return run;
}

Run UnderQemu(const std::string& program)
{
  Run run;
  if (Support::RunsUnderWine())
  {
    run.error = "under Wine qemu-ppc, a program of the host, is not waited for";
    return run;
  }
  run.seconds = SecondsOf([&] {
    run.output =
        Support::RunProcess({QEMU, "-cpu", QEMU_CPU, Support::GuestPath(program + ".qemu")}).output;
  });
  return run;
}

Run OnCore(const std::string& core, const std::string& program)
{
  Run run;
  const std::string file = program + ".dol";
  BenchMachine machine([&run](const std::string& error) { run.error = error; }, file.c_str(),
                       {core, Support::GetModuleFor(core, file)});
  if (run.error.empty())
    run.seconds = SecondsOf([&] { run.output = machine.RunToExit(); });
  return run;
}

// In the order in which every round runs them.
const std::vector<Variant>& GetVariants()
{
  static const std::vector<Variant> variants = [] {
    std::vector<Variant> list = {{"ref:qemu-ppc", UnderQemu}, {"ref:host", nullptr}};
    for (const std::string& core : Support::GetCPUCores())
    {
      list.push_back({core, [core](const std::string& program) { return OnCore(core, program); },
                      core != "jit" && core != "static"});
    }
    return list;
  }();
  return variants;
}

std::string BenchmarkName(const Workload& workload, const Variant& variant)
{
  return fmt::format("cpu_{}/{}", workload.name, variant.name);
}

// Matched as Google Benchmark matches its filter: searched for in the name that it gives a run of
// one iteration in manual time, and negated by a leading '-'.
bool IsSelected(const std::string& benchmark_name)
{
  std::string filter = benchmark::GetBenchmarkFilter();
  const bool is_negative = filter.starts_with('-');
  if (is_negative)
    filter.erase(0, 1);
  if (filter.empty() || filter == "all")
    filter = ".";
  const std::regex pattern(filter, std::regex::extended);
  return std::regex_search(benchmark_name + "/iterations:1/manual_time", pattern) != is_negative;
}

bool TakesPartIn(const Variant& variant, int round)
{
  return !variant.is_slow || round % 2 != 0;
}

void TakeSample(const Variant& variant, const Workload& workload, const std::string& digest,
                bool counts, Samples& samples)
{
  Run start_up;
  if (variant.run_guest)
    start_up = variant.run_guest("bench_nothing");
  const Run run = variant.run_guest ? variant.run_guest(workload.Program()) : OnHost(workload);
  if (!start_up.error.empty() || !run.error.empty())
    samples.error = start_up.error.empty() ? run.error : start_up.error;
  else if (!run.output.starts_with(digest))
    samples.error = "wrong digest";
  else if (counts)
  {
    samples.runs.push_back(run.seconds);
    samples.start_ups.push_back(start_up.seconds);
  }
}

// By the variants' names. A variant stops at its first failure.
std::map<std::string, Samples> SampleVariants(const Workload& workload)
{
  const std::string digest = OnHost(workload).output;
  std::map<std::string, Samples> samples;
  for (const Variant& variant : GetVariants())
  {
    if (IsSelected(BenchmarkName(workload, variant)))
      samples[variant.name];
  }
  for (int round = WARM_UP_ROUND; round < ROUNDS; ++round)
  {
    for (const Variant& variant : GetVariants())
    {
      const auto selected = samples.find(variant.name);
      if (selected != samples.end() && selected->second.error.empty() &&
          TakesPartIn(variant, round))
        TakeSample(variant, workload, digest, round != WARM_UP_ROUND, selected->second);
    }
  }
  return samples;
}

const Samples* GetSamples(const Workload& workload, const Variant& variant)
{
  static std::map<std::string, std::map<std::string, Samples>> s_workloads;
  auto [sampled, is_new] = s_workloads.try_emplace(workload.name);
  if (is_new)
    sampled->second = SampleVariants(workload);
  const auto samples = sampled->second.find(variant.name);
  return samples == sampled->second.end() ? nullptr : &samples->second;
}

double Median(std::vector<double> values)
{
  std::ranges::sort(values);
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Report(benchmark::State& state, const Workload& workload, const Variant& variant)
{
  const Samples* samples = GetSamples(workload, variant);
  double seconds = 0;
  if (!samples)
    state.SkipWithError("not sampled: the filter is read otherwise than here");
  else if (!samples->error.empty())
    state.SkipWithError(samples->error.c_str());
  else
  {
    const double start_up = Median(samples->start_ups);
    seconds = Median(samples->runs) - start_up;
    state.counters["rounds"] = double(samples->runs.size());
    if (variant.run_guest)
      state.counters["start_up_ms"] = start_up * 1e3;
    if (seconds <= 0)
      state.SkipWithError("the start-up takes as long as the whole run");
  }
  for (auto _ : state)
    state.SetIterationTime(seconds);
}

void RegisterVariants(const Workload& workload)
{
  for (const Variant& variant : GetVariants())
  {
    benchmark::RegisterBenchmark(BenchmarkName(workload, variant).c_str(), Report, workload,
                                 variant)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

#define REGISTER_WORKLOAD(name, rounds) RegisterVariants({#name, name, rounds}),
[[maybe_unused]] const bool s_registered = (FOR_EACH_WORKLOAD(REGISTER_WORKLOAD) true);
}  // namespace
