// The generated vertex loader against the table-driven one.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "VideoCommon/Vertices/VertexLoader.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"
#include "VideoCommon/Vertices/VertexLoaderX64.h"

namespace
{
struct Format
{
  const char* name;
  VertexDescriptor descriptor;
  VertexAttributeTable table;
};

constexpr Format FORMATS[] = {
    // Position, normal, RGBA8888 and a coordinate, by 16-bit indices; all shorts but the position.
    {"indexed vertices", {{0x7E00}, {0x3}}, {{0x50E1'6C09}, {}, {}}},
    // The same in shorts, with a matrix index, RGB565 and a second coordinate.
    {"skinned vertices", {{0x7E01}, {0xF}}, {{0x50E0'0C87}, {0x87}, {}}},
    // A position and a coordinate of floats and RGBA8888, in the commands themselves.
    {"direct vertices", {{0x2200}, {0x1}}, {{0x4121'6009}, {}, {}}},
};

std::vector<u8> RandomBytes(size_t size, u32 limit)
{
  std::mt19937 random(1);
  std::vector<u8> bytes(size);
  for (u8& byte : bytes)
    byte = u8(random() % limit);
  return bytes;
}

void Load(benchmark::State& state, const Format& format, bool generated)
{
  constexpr u32 COUNT = 500;
  constexpr u32 STRIDE = 12;
  // The bytes of the commands are below 4, so the indices are below 1024.
  const std::vector<u8> elements = RandomBytes(1024 * STRIDE, 64);
  g_vertex_arrays.fill({elements.data(), elements.size()});
  g_main_cp_state.array_strides.fill(STRIDE);

  const std::unique_ptr<VertexLoaderBase> loader =
      generated ? VertexLoaderX64::Create(format.descriptor, format.table)
                : std::make_unique<VertexLoader>(format.descriptor, format.table);
  const std::vector<u8> source = RandomBytes(COUNT * loader->GetVertexSize(), 4);
  std::vector<u8> destination(COUNT * loader->GetStride() + VertexLoaderBase::SPARE_BYTES);
  for (auto _ : state)
    benchmark::DoNotOptimize(loader->RunVertices(source.data(), destination.data(), COUNT));

  state.SetBytesProcessed(state.iterations() * COUNT * loader->GetStride());
  g_vertex_arrays = {};
}

[[maybe_unused]] const bool REGISTERED = [] {
  for (const Format& format : FORMATS)
  {
    const std::string name = format.name;
    benchmark::RegisterBenchmark((name + "/ref:table-driven").c_str(), Load, format, false);
    benchmark::RegisterBenchmark((name + "/generated").c_str(), Load, format, true);
  }
  return true;
}();
}  // namespace
