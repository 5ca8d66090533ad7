// Services for the calling thread.

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"

// The name that debuggers and profilers show. Linux keeps only its first 15 bytes. Every thread
// starts with this call, and so with the default floating-point mode.
void SetCurrentThreadName(std::string_view name);

// The operating system's number for the thread.
u32 CurrentThreadId();

void SleepMilliseconds(u32 milliseconds);

// Tells the processor that the caller is in a spin loop.
inline void SpinPause()
{
  __builtin_ia32_pause();
}
