// The hooks at fixed addresses: the stub through which homebrew ends, and the way into and out of
// the cheat code handler.

#pragma once

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}

namespace HLE
{
constexpr u32 RELOAD_STUB_ADDRESS = 0x8000'1800;

constexpr u32 GECKO_COUNTER_ADDRESS = 0x8000'1800;
constexpr u32 GECKO_ENTRY_ADDRESS = 0x8000'18A8;
constexpr u32 GECKO_TRAMPOLINE_ADDRESS = 0x8000'2FFC;
// What the counter holds when the handler has just been installed.
constexpr u32 GECKO_MARKER = 0xD01F'1BAD;

void SkipFunction(const Core::CPUThreadGuard& guard);
void HomebrewReloadStop(const Core::CPUThreadGuard& guard);
void GeckoHandlerCacheFlush(const Core::CPUThreadGuard& guard);
void GeckoHandlerReturn(const Core::CPUThreadGuard& guard);
}  // namespace HLE
