/*
 * Asks VirtualQuery for the page's state and protection, so the byte itself is not touched; other
 * protections, such as executable ones, give None.
 */
#include "Support/HostAccess.h"

#include <windows.h>

namespace Support
{
HostAccess GetHostAccess(u8* address)
{
  MEMORY_BASIC_INFORMATION page;
  if (!VirtualQuery(address, &page, sizeof(page)) || page.State != MEM_COMMIT)
    return HostAccess::None;
  if (page.Protect == PAGE_READWRITE)
    return HostAccess::ReadWrite;
  return page.Protect == PAGE_READONLY ? HostAccess::Read : HostAccess::None;
}
}  // namespace Support
