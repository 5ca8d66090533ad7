// What a move to or from a special-purpose register does, apart from the privilege check.

#pragma once

#include "Common/CommonTypes.h"

class Interpreter;

namespace PowerPC
{
u32 ReadSPR(Interpreter& interpreter, u32 index);
// To be called once the new value has been stored.
void OnSupervisorSPRWritten(Interpreter& interpreter, u32 index, u32 old_value);
}  // namespace PowerPC
