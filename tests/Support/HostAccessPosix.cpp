#include "Support/HostAccess.h"

#include <stdexcept>

#include <sys/syscall.h>
#include <unistd.h>

namespace Support
{
// The byte goes through a pipe and back: the kernel reports what would be a fault for us. The calls
// are raw so that no sanitizer looks at the address first.
HostAccess GetHostAccess(u8* address)
{
  int ends[2];
  if (pipe(ends) != 0)
    throw std::runtime_error("no pipe");

  HostAccess access = HostAccess::None;
  if (syscall(SYS_write, ends[1], address, 1) == 1)
    access = syscall(SYS_read, ends[0], address, 1) == 1 ? HostAccess::ReadWrite : HostAccess::Read;
  close(ends[0]);
  close(ends[1]);
  return access;
}
}  // namespace Support
