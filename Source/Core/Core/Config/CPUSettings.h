// Settings that choose and tune the processor core.

#pragma once

#include "Core/Config/DefineSetting.h"
#include "Core/PowerPC/CPUCore.h"

namespace Config::Core
{
DEFINE_SETTING(PowerPC::CPUCore, CPUCore, PowerPC::CPUCore::JIT64);
// Dual core: GPU commands are processed on a thread of their own.
DEFINE_SETTING(bool, CPUThread, false);
DEFINE_SETTING(bool, MMU, false);
DEFINE_SETTING(bool, AccurateCPUCache, false);
DEFINE_SETTING(bool, DisableICache, false);
DEFINE_SETTING(bool, LowDCBZHack, false);
DEFINE_SETTING(bool, PauseOnPanic, false);

DEFINE_SETTING(bool, FloatExceptions, false);
DEFINE_SETTING(bool, DivByZeroExceptions, false);
DEFINE_SETTING(bool, FPRF, false);
DEFINE_SETTING(bool, AccurateNaNs, false);
DEFINE_SETTING(bool, AccurateFmadds, true);

DEFINE_SETTING(bool, JITFollowBranch, true);
DEFINE_SETTING(bool, Fastmem, true);
DEFINE_SETTING(bool, FastmemArena, true);
DEFINE_SETTING(bool, PageTableFastmem, true);
DEFINE_SETTING(bool, LargeEntryPointsMap, true);
// Where the profiler's map of generated code goes.
DEFINE_SETTING(std::string, PerfMapDir, "");

// Comma-separated "%x-%x" address ranges that are always interpreted.
DEFINE_SETTING(std::string, StaticRecompFallbackRanges, "");
// The guest address at which the static core skips ahead to the next event.
DEFINE_SETTING(u32, StaticRecompIdlePC, 0);
}  // namespace Config::Core

namespace Config::Debug
{
inline constexpr Section SECTION{ConfigSystem::Main, "Debug"};

// Each of these leaves a group of instructions to the interpreter.
DEFINE_SETTING(bool, JitOff, false);
DEFINE_SETTING(bool, JitLoadStoreOff, false);
DEFINE_SETTING(bool, JitLoadStorelXzOff, false);
DEFINE_SETTING(bool, JitLoadStorelwzOff, false);
DEFINE_SETTING(bool, JitLoadStorelbzxOff, false);
DEFINE_SETTING(bool, JitLoadStoreFloatingOff, false);
DEFINE_SETTING(bool, JitLoadStorePairedOff, false);
DEFINE_SETTING(bool, JitFloatingPointOff, false);
DEFINE_SETTING(bool, JitIntegerOff, false);
DEFINE_SETTING(bool, JitPairedOff, false);
DEFINE_SETTING(bool, JitSystemRegistersOff, false);
DEFINE_SETTING(bool, JitBranchOff, false);

DEFINE_SETTING(bool, JitRegisterCacheOff, false);
DEFINE_SETTING(bool, JitEnableProfiling, false);
}  // namespace Config::Debug
