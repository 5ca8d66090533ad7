// Notices when this x86-64 build is itself being emulated by the host's operating system.

#pragma once

namespace X64
{
void WarnIfHostIsEmulated();
}
