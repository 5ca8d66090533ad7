// Which condition fields anybody will look at: a comparison whose field only a branch reads need
// never be built into the condition register. The slow path of a load or store builds the fields
// that the code holds back, and so straight code need build them only for what reads them; an
// entry, where the code holds nothing back, needs all that anything after it may see.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `live_fields` and `read_fields`, from the entry points.
void FindLiveFields(ChunkFlow& flow);
}  // namespace ChunkGen
