/*
 * Takes its answers from the kernel's release, a sysfs setting and the process's own smaps; what
 * cannot be read counts as false or 0.
 */
#include "Support/LargePages.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/utsname.h>

namespace Support
{
bool HostCollapsesSharedMemory()
{
  utsname host;
  int major = 0, minor = 0;
  // Version 6.1 becomes 601 and 5.19 becomes 519, so one comparison orders them.
  if (uname(&host) != 0 || std::sscanf(host.release, "%d.%d", &major, &minor) != 2 ||
      major * 100 + minor < 601)
  {
    return false;
  }

  std::string choice;
  std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/shmem_enabled"), choice);
  // The file lists every choice, with brackets around the one in force.
  return !choice.empty() && choice.find("[deny]") == std::string::npos;
}

// Each mapping in smaps starts with its range, "start-end ...", and then has a line per figure.
size_t LargePageBytesOfMapping(const void* address)
{
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);)
  {
    uintptr_t start, end;
    char dash;
    // The dash tells a range from a figure whose name starts with a hex digit. Figures are in kB,
    // hence the 1024.
    if (std::istringstream range(line); range >> std::hex >> start >> dash >> end && dash == '-')
      inside = start <= wanted && wanted < end;
    else if (inside && line.starts_with("ShmemPmdMapped:"))
      return std::stoull(line.substr(line.find(':') + 1)) * 1024;
  }
  return 0;
}
}  // namespace Support
