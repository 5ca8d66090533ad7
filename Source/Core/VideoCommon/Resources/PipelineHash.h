// A pipeline uid as a 64-bit key: XXH3 with seed 1 over the vertex declaration, the three state
// words and the three shader uids.

#pragma once

#include <xxhash.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/Shaders/PipelineUid.h"

namespace VideoCommon
{
// Updates a state that the caller has reset and will finish.
void HashPipelineUidInto(const PipelineUid& uid, XXH3_state_t* state);
u64 HashPipelineUid(const PipelineUid& uid);
}  // namespace VideoCommon
