// Reads a whole image as the drive does, beside the plain tools that do the same work.

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "Common/FileUtil.h"
#include "DiscIO/BlobReader.h"
#include "Support/BuildPaths.h"

namespace
{
constexpr u64 READ_SIZE = 128 << 10;

std::string Image(const char* name)
{
  return Support::BuildPath("fixtures/large_disc/") + name;
}

void ReadImage(benchmark::State& state, const char* name)
{
  std::vector<u8> buffer(READ_SIZE);
  // Both images are read over the length of the plain disc.iso, because an RVZ file's own length
  // says nothing of how much data it holds.
  const u64 size = File::GetSize(Image("disc.iso"));
  for (auto _ : state)
  {
    // The reader is opened anew in each pass, so the time includes the opening, and nothing that a
    // reader keeps carries over to the next pass.
    const auto reader = DiscIO::CreateBlobReader(Image(name));
    for (u64 offset = 0; offset < size; offset += READ_SIZE)
    {
      if (!reader || !reader->Read(offset, READ_SIZE, buffer.data()))
        return state.SkipWithError("the image cannot be read");
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void RunTool(benchmark::State& state, const char* tool, const char* name)
{
  // The single quotes keep a path with spaces in one piece for the shell.
  const std::string command = std::string(tool) + " '" + Image(name) + "' >/dev/null";
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
      return state.SkipWithError("the tool failed");
  }
  // The rate counts the plain bytes that come out, so zstd's figure can be set beside that of
  // ReadImage.
  state.SetBytesProcessed(state.iterations() * File::GetSize(Image("disc.iso")));
}

BENCHMARK_CAPTURE(ReadImage, , "disc.iso")->Name("Read a plain image")->UseRealTime();
// Real time is needed here, since the tool works in a child process whose CPU time is not this
// one's.
BENCHMARK_CAPTURE(RunTool, , "cat", "disc.iso")->Name("Read a plain image/ref:cat")->UseRealTime();
BENCHMARK_CAPTURE(ReadImage, , "disc.rvz")->Name("Read a zstd RVZ")->UseRealTime();
BENCHMARK_CAPTURE(RunTool, , "zstd -dc", "disc.iso.zst")
    ->Name("Read a zstd RVZ/ref:zstd -d")
    ->UseRealTime();
}  // namespace
