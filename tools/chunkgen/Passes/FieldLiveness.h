// Which condition fields anybody will look at: a comparison whose field only a branch reads need
// never be built into the condition register.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `live_fields`, from the branch targets that the entry points have found.
void FindLiveFields(ChunkFlow& flow);
}  // namespace ChunkGen
