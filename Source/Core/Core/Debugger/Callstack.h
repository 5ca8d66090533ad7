// Who has called the code that the guest is in, read from the back chain of its stack.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Logging/Log.h"

namespace Core
{
class CPUThreadGuard;
}

namespace Corvane_Debugger
{
struct CallstackEntry
{
  // One line of a trace, with its line feed.
  std::string text;
  // Of the call.
  u32 address = 0;
};

// Hands over at most twenty saved link registers, innermost first.
void WalkGuestStack(const Core::CPUThreadGuard& guard, const std::function<void(u32)>& step);

// Appends to `entries`. False while the machine is paused, and when r1 or LR is of no use.
bool GetCallstack(const Core::CPUThreadGuard& guard, std::vector<CallstackEntry>& entries);
void PrintCallstack(const Core::CPUThreadGuard& guard, Common::Log::LogType type,
                    Common::Log::LogLevel level);

// A hex dump at the debug level.
void PrintDataBuffer(const Core::CPUThreadGuard& guard, Common::Log::LogType type, u32 address,
                     u32 size);
}  // namespace Corvane_Debugger
