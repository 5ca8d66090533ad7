// Splits the frames of a FIFO log into runs of state commands, runs of primitives (objects) and
// runs that end in a copy out of the embedded framebuffer.

#pragma once

#include <array>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/CPMemory.h"

class FifoDataFile;

enum class FramePartType : u32
{
  Commands,
  PrimitiveData,
  EFBCopy,
};

struct FifoFramePart
{
  FramePartType type;
  // Offsets into the frame's FIFO data; the end is exclusive.
  u32 start;
  u32 end;
  CPState cp_state;
};

struct FifoFrameAnalysis
{
  std::vector<FifoFramePart> parts;
  // By type.
  std::array<u32, 3> part_counts{};
};

namespace FifoPlaybackAnalyzer
{
std::vector<FifoFrameAnalysis> AnalyzeFrames(const FifoDataFile& file);
}
