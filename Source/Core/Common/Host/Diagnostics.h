// The host's output for developers.

#pragma once

namespace Common
{
// Goes to the attached debugger on Windows and to standard error on Linux.
void WriteDebuggerOutput(const char* text);
}  // namespace Common
