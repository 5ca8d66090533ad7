// The generated source files of a module.

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Program.h"

namespace ChunkGen
{
// The module record and the dispatcher's tables.
std::string WriteTables(const Program& program, std::string_view game_id);

// Which chunks each of `part_count` parts holds, by their numbers, given the length of each chunk's
// text. The parts compile side by side, so that the one with the most text sets the build's time:
// the longest chunk goes first, and each to the part with the least text so far. The part with the
// most text comes first, as the build starts the parts in their order, and each lists its chunks
// in theirs.
std::vector<std::vector<size_t>> DealChunks(std::span<const size_t> lengths, size_t part_count);

// The source files of the chunks, `part_count` of them; one that holds no chunk has the notice
// alone.
std::vector<std::string> WriteParts(const Program& program, size_t part_count);
}  // namespace ChunkGen
