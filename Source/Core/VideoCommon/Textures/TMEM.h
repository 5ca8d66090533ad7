// Follows how the texture units use the GPU's texture memory (TMEM) as a cache. A texture that fits
// its unit's banks stays there whatever happens to guest memory, and games rely on that.

#pragma once

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"

class PointerWrap;

namespace TMEM
{
void Init();
void DoState(PointerWrap& p);

// For every write to a register of a texture unit.
void OnImageRegisterWrite(u32 bp_address, u32 value);
void InvalidateAll();

void Bind(u32 unit, u32 width_in_blocks, u32 height_in_blocks, bool is_mipmapped, bool is_32_bit);
// Units that share memory evict each other's texels, and so stop being cached.
void FinalizeBinds(Common::BitSet32 used_units);

// Whether the unit has kept its configuration since its texture was bound.
bool IsValid(u32 unit);
// Whether, besides, the whole texture is in TMEM.
bool IsCached(u32 unit);
}  // namespace TMEM
