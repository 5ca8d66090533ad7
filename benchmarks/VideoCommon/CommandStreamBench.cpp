// From the guest's commands to a back end's draws.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Core/Core.h"
#include "Support/AllocationCount.h"
#include "Support/GpuCommands.h"
#include "Support/LockCount.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Statistics.h"

namespace
{
using Support::GpuCommands;

void HeavyFrames(benchmark::State& state, std::vector<std::string> settings)
{
  constexpr u64 FIELDS = 30;
  BenchMachine machine(state, "gpu_frames.dol",
                       {.core = "cached", .settings = std::move(settings)});
  if (state.error_occurred())
    return;
  // These fields are run before the timed loop, which leaves the machine's start out of the
  // figure.
  machine.RunFields(10);

  for (auto _ : state)
    machine.RunFields(FIELDS);

  // The count is fetched through the GPU thread's requests instead of being read here, as in the
  // dual-core cases another thread may be drawing.
  const Core::CPUThreadGuard guard(machine.GetSystem());
  const Statistics::FrameCounters frame =
      GpuThreadRequests::GetInstance().RunBlocking([] { return g_video_stats.frame_counters; });
  // A plain counter is not divided by the iterations, so this is the emulated time that one
  // iteration covers, to be set against its real time.
  state.counters["emulated_seconds"] = FIELDS / BenchMachine::FIELD_RATE;
  state.SetLabel(fmt::format("{} draws a frame", frame.num_draw_calls));
}
BENCHMARK_CAPTURE(HeavyFrames, , {"Main.Core.CPUThread=False"})
    ->Name("200,000 vertices a frame/single core")
    ->UseRealTime();
BENCHMARK_CAPTURE(HeavyFrames, , {"Main.Core.CPUThread=True"})
    ->Name("200,000 vertices a frame/dual core")
    ->UseRealTime();
BENCHMARK_CAPTURE(HeavyFrames, ,
                  {"Main.Core.CPUThread=True", "Main.Core.GPUDeterminismMode=fake-completion"})
    ->Name("200,000 vertices a frame/deterministic dual core")
    ->UseRealTime();

// A new matrix forces each triangle out as a draw of its own, with the pipeline of the last. The
// triangles cover no pixel, and the wait for the driver at the end of each frame is not timed.
void SteadyDraw(benchmark::State& state, const char* video)
{
  constexpr int DRAWS_A_FRAME = 1000;
  BenchMachine machine(
      state, "gpu_frames.dol",
      {.core = "interpreter",
       .video = video,
       .settings = {"Main.Core.CPUThread=False", "Graphics.Settings.ShaderCache=False"}});
  if (state.error_occurred())
    return;

  GpuCommands commands;
  // The twelve floats are a three by four identity matrix. It is loaded again with the same values
  // each time the commands are decoded, and that load is what parts one draw from the next.
  commands.CP(0x50, 1 << 9).CP(0x70, 9).XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  // Nine floats make three vertices of three coordinates each: (0, 0, 0), (0, 1, 0) and (1, 0, 0).
  commands.Begin(GpuCommands::TRIANGLES, 3).Floats({0, 0, 0, 0, 1, 0, 1, 0, 0});

  const auto measure = [&] {
    // What is done only for the first draws, such as making the pipeline, happens here and stays
    // out of both the time and the counts.
    for (int warm_up = 0; warm_up < 3; ++warm_up)
      OpcodeDecoder::DecodeVideoRange(commands.Get());

    u64 allocations = 0;
    u64 locks = 0;
    // The number of draws is a difference of two readings, which holds only while nothing resets
    // the frame counters during the loop.
    const s32 draws_before = g_video_stats.frame_counters.num_draw_calls;
    // Each batch counts as 1000 iterations, so the 100,000 asked for below make 100 frames, and
    // the time reported is that of a single draw.
    while (state.KeepRunningBatch(DRAWS_A_FRAME))
    {
      const u64 allocations_before = Support::CountAllocationsOfThisThread();
      const u32 locks_before = LockCount::OfThisThread();
      for (int draw = 0; draw < DRAWS_A_FRAME; ++draw)
        OpcodeDecoder::DecodeVideoRange(commands.Get());
      // Only the draws lie between the two readings, so what presenting and waiting allocate or
      // lock is not counted.
      allocations += Support::CountAllocationsOfThisThread() - allocations_before;
      locks += LockCount::OfThisThread() - locks_before;

      state.PauseTiming();
      g_gfx->PresentBackbuffer();
      g_gfx->WaitForGPUIdle();
      state.ResumeTiming();
    }
    const s32 draws = g_video_stats.frame_counters.num_draw_calls - draws_before;
    // Without lock counting the label leaves the locks out, since a zero would read as a
    // measurement.
    state.SetLabel(
        LockCount::IsAvailable()
            ? fmt::format("{} allocations and {} locks in {} draws", allocations, locks, draws)
            : fmt::format("{} allocations in {} draws", allocations, draws));
  };
  // The lambda refers to locals of this function, so the call has to wait until it has run. With
  // CPUThread=False the video work belongs to this same thread, which is why the lambda can decode
  // commands and read the statistics directly.
  Core::RunOnCPUThread(machine.GetSystem(), measure, true);
}
BENCHMARK_CAPTURE(SteadyDraw, , "Null")
    ->Name("a draw with unchanged state/null")
    ->Iterations(100'000)
    ->UseRealTime();
BENCHMARK_CAPTURE(SteadyDraw, , "Vulkan")
    ->Name("a draw with unchanged state/Vulkan")
    ->Iterations(100'000)
    ->UseRealTime();
BENCHMARK_CAPTURE(SteadyDraw, , "OGL")
    ->Name("a draw with unchanged state/OpenGL")
    ->Iterations(100'000)
    ->UseRealTime();
#ifdef _WIN32
BENCHMARK_CAPTURE(SteadyDraw, , "D3D")
    ->Name("a draw with unchanged state/Direct3D 11")
    ->Iterations(100'000)
    ->UseRealTime();
BENCHMARK_CAPTURE(SteadyDraw, , "D3D12")
    ->Name("a draw with unchanged state/Direct3D 12")
    ->Iterations(100'000)
    ->UseRealTime();
#endif
}  // namespace
