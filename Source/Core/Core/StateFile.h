// The file around a save state's stream: a header, then the stream as one LZ4 block.

#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace State
{
// Goes up with every change to what any part's DoState transfers.
constexpr u32 STATE_VERSION = 3;

// For a file whose header or whose stream holds what no saved machine could.
constexpr std::string_view DAMAGED_STATE = "The save state is damaged.";

// Empty when the stream is too large to be stored.
std::vector<u8> PackStateFile(std::span<const u8> stream, std::string_view game_id);
// The stream, or a sentence for the player that says why the file is refused.
std::expected<std::vector<u8>, std::string> UnpackStateFile(std::span<const u8> file,
                                                            std::string_view game_id);
}  // namespace State
