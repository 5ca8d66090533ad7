// Writes to the BP registers, and what each of them sets in motion.

#pragma once

#include "Common/CommonTypes.h"

void BPInit();
// Brings the host's state in line with registers that a save state has replaced.
void BPReload();

// `cycles` is how far in the guest's future the write happens.
void LoadBPReg(u8 address, u32 value, s64 cycles);
// The CPU thread's share in deterministic dual core: the pixel engine's signals.
void LoadBPRegPreprocess(u8 address, u32 value, s64 cycles);
