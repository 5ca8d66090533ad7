// Feeds a fuzz target each file of the folders and files named on its command line, as libFuzzer
// would once, so that the builds without libFuzzer keep every seed and every mended finding a test.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Fuzz/Support/FuzzInput.h"

namespace
{
std::vector<std::filesystem::path> Inputs(int argc, char** argv)
{
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i)
  {
    const std::filesystem::path named = argv[i];
    if (!std::filesystem::is_directory(named))
    {
      inputs.push_back(named);
      continue;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(named))
    {
      if (entry.is_regular_file())
        inputs.push_back(entry.path());
    }
  }
  std::ranges::sort(inputs);
  return inputs;
}
}  // namespace

int main(int argc, char** argv)
{
  const std::vector<std::filesystem::path> inputs = Inputs(argc, argv);
  for (const std::filesystem::path& path : inputs)
  {
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
      std::fprintf(stderr, "Can't read %s\n", path.string().c_str());
      return 1;
    }
    const std::vector<u8> bytes{std::istreambuf_iterator<char>(file), {}};
    std::printf("%s\n", path.filename().string().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  // A corpus that went missing must not pass for one that was replayed.
  return inputs.empty() ? 1 : 0;
}
