/*
 * Answers questions about processors by reading small sysfs files and turning their processor
 * lists into 64-bit masks, limited to the processors on which this process may run. ListGroups
 * does the shared work: cores and level 3 caches differ in the attribute they pass to it.
 * Processors numbered 64 and above do not fit a mask and are left out.
 */
#include "UICommon/HostProcess.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/core.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"

namespace HostProcess
{
namespace
{
constexpr unsigned MASK_BITS = 64;

std::string ReadAttribute(unsigned processor, std::string_view name)
{
  std::string value;
  // A file that cannot be opened leaves the string empty, which becomes an empty mask or a size of
  // zero.
  std::ifstream(fmt::format("/sys/devices/system/cpu/cpu{}/{}", processor, name)) >> value;
  return value;
}

// A list such as "0-3,8-11".
u64 ParseProcessorList(const std::string& list)
{
  u64 mask = 0;
  for (const std::string& range : SplitString(list, ','))
  {
    // With first above last, a piece that does not parse adds no bits. "0-3,8-11" gives 0x00F |
    // 0xF00 = 0xF0F.
    unsigned first = 1, last = 0;
    if (std::sscanf(range.c_str(), "%u-%u", &first, &last) == 1)
      last = first;
    for (unsigned processor = first; processor <= last && processor < MASK_BITS; ++processor)
      mask |= u64{1} << processor;
  }
  return mask;
}

u64 AllowedProcessors()
{
  cpu_set_t set;
  u64 mask = 0;
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return mask;
  for (unsigned processor = 0; processor < MASK_BITS; ++processor)
    mask |= u64{CPU_ISSET(processor, &set) != 0} << processor;
  return mask;
}

// The groups in which the processors that this process may use share something.
std::vector<u64> ListGroups(std::string_view attribute)
{
  std::vector<u64> groups;
  for (u64 left = AllowedProcessors(); left != 0; left &= left - 1)
  {
    // If processors 0 and 4 share a core, processor 0 adds 0x11. At processor 4, bit 0 has already
    // left the mask, so the group is 0x10 and its overlap with 0x11 rejects it.
    const u64 group = ParseProcessorList(ReadAttribute(std::countr_zero(left), attribute)) & left;
    const auto overlaps = [group](u64 known) { return (known & group) != 0; };
    if (group != 0 && std::ranges::none_of(groups, overlaps))
      groups.push_back(group);
  }
  return groups;
}
}  // namespace

void HideOwnConsole() {}

void OpenFolder(const std::string& folder)
{
  // An absolute path cannot be taken for an option.
  std::error_code error;
  std::string program = "xdg-open";
  std::string path = PathToString(std::filesystem::absolute(StringToPath(folder), error));
  char* const arguments[] = {program.data(), path.data(), nullptr};

  pid_t child;
  // The detached thread waits for the child, so that it does not remain as a zombie and the caller
  // is not held up.
  if (!error && posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) == 0)
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

bool RaisePriority()
{
  return false;
}

std::vector<u64> ListPhysicalCores()
{
  return ListGroups("topology/thread_siblings_list");
}

std::vector<Cache> ListLevel3Caches()
{
  std::vector<Cache> caches;
  for (const u64 processors : ListGroups("cache/index3/shared_cpu_list"))
  {
    const std::string kibibytes = ReadAttribute(std::countr_zero(processors), "cache/index3/size");
    // The conversion stops at the unit letter: "32768K" gives 32768, and the shift makes it
    // 33554432 bytes.
    caches.push_back({std::strtoull(kibibytes.c_str(), nullptr, 10) << 10, processors});
  }
  return caches;
}

bool SetAffinity(u64 processors)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  for (; processors != 0; processors &= processors - 1)
    CPU_SET(std::countr_zero(processors), &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}
}  // namespace HostProcess
