// Asks the host what may be done with a byte of memory, without risking a fault.

#pragma once

#include "Common/CommonTypes.h"

namespace Support
{
enum class HostAccess
{
  None,
  Read,
  ReadWrite,
};

HostAccess GetHostAccess(u8* address);
}  // namespace Support
