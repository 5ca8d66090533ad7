// How many of each unit are at work. The guest's registers can ask for more than there are.

#pragma once

#include <algorithm>

#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace SW
{
inline u32 CountTransformedTexCoords()
{
  return std::min(xfmem.texgens.Count(), NUM_XF_TEXGENS);
}

inline u32 CountRasterizedTexCoords()
{
  return std::min(bpmem.gen_mode.TexGenCount(), NUM_XF_TEXGENS);
}

inline u32 CountColorChannels()
{
  return std::min(bpmem.gen_mode.ColorChannelCount(), NUM_XF_COLOR_CHANNELS);
}

inline u32 CountIndirectStages()
{
  return std::min(bpmem.gen_mode.IndirectStageCount(), NUM_INDIRECT_STAGES);
}
}  // namespace SW
