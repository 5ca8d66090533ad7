#include "Common/X64/JitSymbolMap.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "Common/X64/JitSymbolMapFile.h"

namespace JitSymbolMap
{
namespace
{
struct FileCloser
{
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// The vertex loader registers its code from the video thread.
std::mutex s_mutex;
std::unique_ptr<std::FILE, FileCloser> s_file;
std::atomic<bool> s_enabled = false;
}  // namespace

void Init(const std::string& directory)
{
  if (directory.empty() && !std::getenv("PERF_BUILDID_DIR"))
    return;

  const std::lock_guard lock(s_mutex);
  s_file.reset(CreateMapFile(
      fmt::format("{}/perf-{}.map", directory.empty() ? "/tmp" : directory, GetProcessNumber())));
  // Unbuffered, so that the map is whole even after a crash.
  if (s_file)
    std::setvbuf(s_file.get(), nullptr, _IONBF, 0);
  s_enabled = s_file != nullptr;
}

void Shutdown()
{
  const std::lock_guard lock(s_mutex);
  s_file.reset();
  s_enabled = false;
}

bool IsEnabled()
{
  return s_enabled;
}

void Register(const void* start, u32 size, std::string_view name)
{
  const std::lock_guard lock(s_mutex);
  if (!s_file)
    return;

  const std::string line = fmt::format("{} {:x} {}\n", start, size, name);
  if (std::fwrite(line.data(), 1, line.size(), s_file.get()) != line.size())
    s_file.reset();
}
}  // namespace JitSymbolMap
