// Imports a large disc as the launcher does, beside a plain copy of the same bytes.

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "Common/FileUtil.h"
#include "Support/BuildPaths.h"
#include "launcher/DiscImport.h"

namespace
{
std::string Fixture(const char* name)
{
  return Support::BuildPath("fixtures/import_disc/") + name;
}

// Each run writes into a folder that starts empty, as a first import does.
void StartAfresh(const std::string& folder)
{
  File::DeleteDirRecursively(folder);
  File::CreateDirs(folder);
}

void ImportDisc(benchmark::State& state)
{
  const std::string folder = Fixture("launcher");
  for (auto _ : state)
  {
    state.PauseTiming();
    StartAfresh(folder);
    state.ResumeTiming();

    Launcher::ExtractionState extraction;
    extraction.busy = true;
    if (!Launcher::ExtractDisc(Fixture("disc.iso"), folder, extraction))
      return state.SkipWithError(extraction.error.c_str());
  }
  File::DeleteDirRecursively(folder);
  state.SetBytesProcessed(state.iterations() * File::GetSize(Fixture("disc.iso")));
}

void CopyDisc(benchmark::State& state)
{
  const std::string folder = Fixture("copy");
  const std::string command = "cp '" + Fixture("disc.iso") + "' '" + folder + "/'";
  for (auto _ : state)
  {
    state.PauseTiming();
    StartAfresh(folder);
    state.ResumeTiming();

    if (std::system(command.c_str()) != 0)
      return state.SkipWithError("cp failed");
  }
  File::DeleteDirRecursively(folder);
  state.SetBytesProcessed(state.iterations() * File::GetSize(Fixture("disc.iso")));
}

BENCHMARK(ImportDisc)->Name("Import a 256 MiB disc")->UseRealTime()->Iterations(5);
BENCHMARK(CopyDisc)->Name("Import a 256 MiB disc/ref:cp")->UseRealTime()->Iterations(5);
}  // namespace
