// Loads into the transform unit's memory and registers.

#pragma once

#include "Common/CommonTypes.h"

namespace XFStructs
{
// `data` holds `count` big-endian words.
void LoadXFReg(u16 base_address, u8 count, const u8* data);

// Loads up to 16 words from an element of one of the command processor's arrays.
void LoadIndexedXF(u32 array, u32 index, u16 address, u8 count);
// The CPU thread's share in deterministic dual core: fetching those words.
void PreprocessIndexedXF(u32 array, u32 index, u8 count);
}  // namespace XFStructs
