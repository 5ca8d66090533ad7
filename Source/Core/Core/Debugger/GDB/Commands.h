// The GDB packets that look at the machine or change it, as opposed to letting it run.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

namespace GDBStub
{
enum class Signal : u8
{
  Trap = 5,
  Terminate = 15,
};

std::string StopReply(Core::System& system, Signal signal);

// Carries out a packet that is not empty. The reply is empty for one that is not supported.
std::string Answer(const Core::CPUThreadGuard& guard, std::string_view packet);
}  // namespace GDBStub
