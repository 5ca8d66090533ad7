// The generated source files of a module.

#pragma once

#include <string>
#include <string_view>

#include "Program.h"

namespace ChunkGen
{
// The module record and the dispatcher's tables.
std::string WriteTables(const Program& program, std::string_view game_id);

// Every `part_count`th chunk, starting with number `part`.
std::string WriteChunks(const Program& program, size_t part, size_t part_count);
}  // namespace ChunkGen
