// A folder with one GCI file for each save, apart from the card that is made of it.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/HW/GCMemcard/MemoryCardStore.h"
#include "DiscIO/Enums.h"

namespace Memcard
{
constexpr std::string_view GCI_EXTENSION = ".gci";

// The game code that a game's saves carry; 0 if the ID names no game.
u32 GameNumberOf(std::string_view game_id);

// Sorted.
std::vector<std::string> ListGCIFiles(const std::string& folder);
// The files that a card made of this folder would load for the game.
std::vector<std::string> ListSavesOfGame(const std::string& folder, std::string_view game_id);
// The stem with as many zeros as it takes to name no file, and the extension.
std::string UnusedGCIPath(std::string stem);

// Creates the folder, and in it a file for each save of the slot's raw card.
void ImportRawCard(const std::string& folder, SlotId slot, DiscIO::Region region);
}  // namespace Memcard
