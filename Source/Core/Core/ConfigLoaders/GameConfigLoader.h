// The loaders of the two per-game settings layers: one from the INI files that ship in the Sys
// folder, and one from the user's own, which is also written back.

#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Config/ConfigLayer.h"
#include "Common/IniDocument.h"

constexpr size_t DISC_ID_LENGTH = 6;

std::unique_ptr<ConfigLayerLoader> CreateDefaultGameConfigLoader(std::string game_id, u16 revision);
std::unique_ptr<ConfigLayerLoader> CreateLocalGameConfigLoader(std::string game_id, u16 revision);

// From the most general file to the most specific one, which is the order of loading.
std::vector<std::string> GetGameIniFileNames(const std::string& game_id,
                                             std::optional<u16> revision);
// Merges the game's files of the given game layers, in that order.
IniDocument LoadGameInis(std::initializer_list<ConfigLayerId> layers, const std::string& game_id,
                         u16 revision);
