// What a log call costs when nobody wants its message.

#include <benchmark/benchmark.h>

#include "Common/Logging/Log.h"

namespace
{
void DisabledCall(benchmark::State& state)
{
  u32 address = 0;
  for (auto _ : state)
  {
    LOG_WARNING(DVD, "Read of {} bytes at {:#010x}", 32, address);
    benchmark::DoNotOptimize(++address);
  }
}

void EmptyLoop(benchmark::State& state)
{
  u32 address = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(++address);
}
}  // namespace

BENCHMARK(DisabledCall)->Name("disabled log call/ours");
BENCHMARK(EmptyLoop)->Name("disabled log call/ref:no call");
