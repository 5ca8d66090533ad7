// The guest registers that the writer may hold in local variables: the GPRs, CTR and the carry of
// XER, as one set.

#pragma once

#include "Common/BitSet.h"
#include "Slot.h"

namespace ChunkGen
{
// Bit N is register rN; CTR and the carry come after them.
using Registers = Common::BitSet64;
constexpr int CTR = 32;
constexpr int CA = 33;

Registers ReadBy(const Slot& slot);
Registers WrittenBy(const Slot& slot);

// Only the text of an instruction that is translated names the carry.
bool NamesCarry(const Slot& slot, u64 flag);
}  // namespace ChunkGen
