// What the console's boot ROM does to the machine before it starts a program.

#pragma once

#include "Common/CommonTypes.h"

namespace Core
{
class System;
}

namespace Boot
{
// The processor's registers, the system's words in low memory and the GPU's initial matrices.
void SetUpConsole(Core::System& system);
// Sets the program counter to code that the host has put into memory.
void JumpTo(Core::System& system, u32 address);
}  // namespace Boot
