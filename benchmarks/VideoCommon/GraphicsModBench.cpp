// What graphics mods cost a draw that none of them matches.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchMachine.h"
#include "Common/FileUtil.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "Support/BuildPaths.h"
#include "Support/GpuCommands.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Statistics.h"

namespace
{
using Support::GpuCommands;

// Must be a multiple of 32, as the texture's address is given to the video core in units of 32
// bytes.
constexpr u32 TEXTURE_ADDRESS = 0x0010'0000;
constexpr u32 RGBA8 = 6;

// Lies in a folder that every game takes, so that its targets fill each table the video core
// looks into, under keys that the draws below never meet.
void WriteUnmatchedMod()
{
  const std::string folder = Support::BuildPath("bench_user") + "/Load/GraphicMods/bench/";
  File::CreateDirs(folder + "unmatched");
  File::WriteStringToFile(folder + "all.txt", "");
  // The names ask for a texture of 1x1 in format 0, while the draws use one of 8x8 in format 6.
  // The last target names an EFB copy, and the draws make none.
  File::WriteStringToFile(folder + "unmatched/metadata.json", R"({
    "meta": {"title": "unmatched"},
    "groups": [{"name": "g", "targets": [
      {"type": "draw_started", "texture_filename": "tex1_1x1_0000000000000001_0"},
      {"type": "load_texture", "texture_filename": "tex1_1x1_0000000000000001_0"},
      {"type": "projection", "value": "2d", "texture_filename": "tex1_1x1_0000000000000001_0"},
      {"type": "efb", "texture_filename": "efb1_1x1_6"}]}],
    "features": [{"group": "g", "action": "skip"}]})");
}

// Each triangle samples a texture and is a draw of its own, as in the steady-draw benchmark.
void TexturedDraw(benchmark::State& state, bool mods)
{
  constexpr int DRAWS_A_FRAME = 1000;
  // The mod has to be on disk before the machine starts. It stays there afterwards, so the case
  // without mods relies on the EnableMods setting and not on the folder being empty.
  if (mods)
    WriteUnmatchedMod();
  BenchMachine machine(
      state, "gpu_frames.dol",
      {.core = "interpreter",
       .video = "Null",
       .settings = {"Main.Core.CPUThread=False", "Graphics.Settings.ShaderCache=False",
                    fmt::format("Graphics.Settings.EnableMods={}", mods)}});
  if (state.error_occurred())
    return;

  // The texture's state is decoded once, apart from the commands that are repeated, so the loop
  // times only the matrix and the triangle.
  GpuCommands setup;
  setup.BP(0x00, 0x11).XF(0x1009, 1).XF(0x103F, 1).BP(0x28, 0x40);
  // Width and height are stored less one, so 7 and 7 stand for 8x8 texels. With the format at bit
  // 20 the last value is 0x601C07.
  setup.BP(0x80, 0).BP(0x84, 0).BP(0x88, 7 | 7 << 10 | RGBA8 << 20);
  // 0x0010'0000 / 32 gives 0x8000.
  setup.BP(0x94, TEXTURE_ADDRESS / 32);
  GpuCommands commands;
  commands.CP(0x50, 1 << 9).CP(0x70, 9).XFFloats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  commands.Begin(GpuCommands::TRIANGLES, 3).Floats({0, 0, 0, 0, 1, 0, 1, 0, 0});

  const auto measure = [&] {
    // Four bytes for each of the 8x8 texels make 256. They must be in the guest's memory before
    // the first warm-up draw, which may already load the texture.
    const std::vector<u8> texels(8 * 8 * 4, 0x5A);
    machine.GetSystem().GetMemory().CopyToEmu(TEXTURE_ADDRESS, texels.data(), texels.size());
    OpcodeDecoder::DecodeVideoRange(setup.Get());
    for (int warm_up = 0; warm_up < 3; ++warm_up)
      OpcodeDecoder::DecodeVideoRange(commands.Get());

    const s32 draws_before = g_video_stats.frame_counters.num_draw_calls;
    while (state.KeepRunningBatch(DRAWS_A_FRAME))
    {
      for (int draw = 0; draw < DRAWS_A_FRAME; ++draw)
        OpcodeDecoder::DecodeVideoRange(commands.Get());
      state.PauseTiming();
      // The Null back end has no GPU to wait for, so presenting is enough to end the frame.
      g_gfx->PresentBackbuffer();
      state.ResumeTiming();
    }
    // The label shows whether each triangle really became a draw: 100,000 iterations should give
    // about as many draws.
    state.SetLabel(
        fmt::format("{} draws", g_video_stats.frame_counters.num_draw_calls - draws_before));
  };
  Core::RunOnCPUThread(machine.GetSystem(), measure, true);
}
BENCHMARK_CAPTURE(TexturedDraw, , false)
    ->Name("a textured draw/mods off")
    ->Iterations(100'000)
    ->UseRealTime();
BENCHMARK_CAPTURE(TexturedDraw, , true)
    ->Name("a textured draw/mods on, none matching")
    ->Iterations(100'000)
    ->UseRealTime();
}  // namespace
