// The calling thread's SSE control register, which carries the guest's rounding mode while guest
// arithmetic runs on the host.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

// Indexed by the guest's rounding mode: to nearest, toward zero, up, down. Every exception is
// masked.
inline constexpr std::array<u32, 4> MXCSR_FOR_ROUNDING_MODE = {0x1F80, 0x7F80, 0x5F80, 0x3F80};
constexpr u32 MXCSR_FLUSH_TO_ZERO = 0x8000;

void SetMxcsrRoundingMode(u32 rounding_mode, bool non_ieee);

// There is one saved value for the whole process, so only one thread at a time may use this pair.
void SaveMxcsr();
void RestoreSavedMxcsr();

// The value that the process started with.
void LoadDefaultMxcsr();
