// Settings of the emulated clocks, the speed throttle and the pacing of CPU and GPU.

#pragma once

#include "Core/Config/DefineSetting.h"

namespace Config::Core
{
DEFINE_SETTING(bool, OverclockEnable, false);
DEFINE_SETTING(float, Overclock, 1.0f);
DEFINE_SETTING(bool, VIOverclockEnable, false);
DEFINE_SETTING(float, VIOverclock, 1.0f);

// A fraction of full speed.
DEFINE_SETTING(float, EmulationSpeed, 1.0f);
// The throttle's tolerance, and how far it lets emulation fall behind, in milliseconds.
DEFINE_SETTING(s32, TimingVariance, 40);
DEFINE_SETTING(s32, MaxFallback, 100);
DEFINE_SETTING(bool, CorrectTimeDrift, false);
DEFINE_SETTING(bool, PrecisionFrameTiming, true);
DEFINE_SETTING(bool, RushFramePresentation, false);
DEFINE_SETTING(bool, SmoothEarlyPresentation, false);

DEFINE_SETTING(bool, SyncOnSkipIdle, true);
DEFINE_SETTING(bool, SyncGPU, false);
// How many CPU cycles the CPU may lead the GPU by, and (negated) trail it by.
DEFINE_SETTING(s32, SyncGpuMaxDistance, 200'000);
DEFINE_SETTING(s32, SyncGpuMinDistance, -200'000);
DEFINE_SETTING(float, SyncGpuOverclock, 1.0f);

DEFINE_SETTING(bool, EnableCustomRTC, false);
// Seconds since 1970; the default is the start of the year 2000.
DEFINE_SETTING(u32, CustomRTCValue, 946'684'800);

// Read it through GetGPUDeterminismMode.
DEFINE_SETTING(std::string, GPUDeterminismMode, "auto");
}  // namespace Config::Core

enum class GPUDeterminismMode
{
  Auto,
  Disabled,
  FakeCompletion,
};

GPUDeterminismMode GetGPUDeterminismMode();
