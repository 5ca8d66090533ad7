// The workloads of guest/bench on every CPU core, beside qemu-ppc and the host itself. A run counts
// only if it gives the host's digest.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "bench/workloads.h"

namespace
{
struct Workload
{
  std::string Program() const { return "bench_" + name; }
  bool IsDigestIn(const std::string& output) const
  {
    return output.starts_with(fmt::format("{} {:08x}", name, run(rounds)));
  }

  std::string name;
  u32 (*run)(u32 rounds);
  u32 rounds;
};

template <typename Function>
double SecondsOf(Function function)
{
  const auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void OnHost(benchmark::State& state, const Workload& workload)
{
  for (auto _ : state)
    state.SetIterationTime(SecondsOf([&] { workload.run(workload.rounds); }));
}

double SecondsUnderQemu(const std::string& program, std::string& output)
{
  return SecondsOf([&] {
    output =
        Support::RunProcess({QEMU, "-cpu", QEMU_CPU, Support::GuestPath(program + ".qemu")}).output;
  });
}

void UnderQemu(benchmark::State& state, const Workload& workload)
{
  std::string output;
  for (auto _ : state)
  {
    const double start_up = SecondsUnderQemu("bench_nothing", output);
    state.SetIterationTime(SecondsUnderQemu(workload.Program(), output) - start_up);
  }
  if (!workload.IsDigestIn(output))
    state.SkipWithError("wrong digest");
}

double SecondsOnCore(benchmark::State& state, const std::string& name, const std::string& core,
                     std::string& output)
{
  const std::string program = name + ".dol";
  BenchMachine machine(state, program.c_str(), {core, Support::GetModuleFor(core, program)});
  return SecondsOf([&] { output = machine.RunToExit(); });
}

// As under qemu-ppc, what the program does before its workload does not count.
void OnCore(benchmark::State& state, const Workload& workload, const std::string& core)
{
  std::string output;
  for (auto _ : state)
  {
    const double start_up = SecondsOnCore(state, "bench_nothing", core, output);
    state.SetIterationTime(SecondsOnCore(state, workload.Program(), core, output) - start_up);
  }
  if (!state.error_occurred() && !workload.IsDigestIn(output))
    state.SkipWithError("wrong digest");
}

template <typename Function, typename... Arguments>
void Register(const Workload& workload, const std::string& variant, int runs, Function function,
              const Arguments&... arguments)
{
  const std::string name = fmt::format("cpu_{}/{}", workload.name, variant);
  benchmark::RegisterBenchmark(name.c_str(), function, workload, arguments...)
      ->Iterations(runs)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void RegisterVariants(const Workload& workload)
{
  Register(workload, "ref:qemu-ppc", 3, UnderQemu);
  Register(workload, "ref:host", 3, OnHost);
  for (const std::string& core : Support::GetCPUCores())
    Register(workload, core, core == "jit" || core == "static" ? 3 : 1, OnCore, core);
}

#define REGISTER_WORKLOAD(name, rounds) RegisterVariants({#name, name, rounds}),
[[maybe_unused]] const bool s_registered = (FOR_EACH_WORKLOAD(REGISTER_WORKLOAD) true);
}  // namespace
