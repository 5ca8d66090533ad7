#include "Common/X64/HostEmulation.h"

namespace X64
{
// Linux has no way to ask.
void WarnIfHostIsEmulated() {}
}  // namespace X64
