// Lets one debugger that speaks the GDB remote protocol control the guest processor over TCP. It
// is served on the CPU thread: by the run loop while the CPU stands, and by a timed event while it
// runs.

#pragma once

#include "Common/CommonTypes.h"

namespace Core
{
class System;
}

namespace GDBStub
{
// Waits for a debugger to connect, and gives it control. The stub stays inactive if the port cannot
// be opened, or if the boot is given up meanwhile.
void Init(Core::System& system, s32 port);
void Deinit();

// May be asked from any thread.
bool IsActive();
// The debugger, and not the user, holds the CPU.
bool HasControl();
// For whoever has just stopped the CPU. The debugger is told once it stands. Does nothing while the
// stub is inactive.
void TakeControl();

// For the run loop, while the CPU stands and the debugger has control. Answers the packets that
// have arrived, and never waits for more.
void ServeHaltedCPU();
}  // namespace GDBStub
