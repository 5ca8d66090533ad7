#include "Common/Host/StackGuard.h"

#include <malloc.h>
#include <windows.h>

namespace Common::StackGuard
{
bool Install(std::size_t reserve_bytes)
{
  ULONG size = ULONG(reserve_bytes);
  return SetThreadStackGuarantee(&size) != 0;
}

bool Contains(std::uintptr_t)
{
  return false;
}

// The system has already removed its guard page when it reports the overflow.
void Lift() {}

void Restore()
{
  _resetstkoflw();
}
}  // namespace Common::StackGuard
