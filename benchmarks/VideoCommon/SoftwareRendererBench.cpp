// How fast the software renderer draws a frame of lit, textured and fogged geometry.

#include "BenchMachine.h"

namespace
{
void Landscape(benchmark::State& state)
{
  constexpr u64 FIELDS = 10;
  BenchMachine machine(state, "spinning.dol", {.core = "cached", .video = "Software Renderer"});
  if (state.error_occurred())
    return;
  machine.RunFields(5);

  for (auto _ : state)
    machine.RunFields(FIELDS);
  state.counters["emulated_seconds"] = FIELDS / BenchMachine::FIELD_RATE;
}
BENCHMARK(Landscape)->Name("a landscape in every field/software renderer")->UseRealTime();
}  // namespace
