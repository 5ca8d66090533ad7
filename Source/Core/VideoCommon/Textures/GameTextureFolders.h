// Which folders below a root of custom textures or graphics mods belong to a game.

#pragma once

#include <set>
#include <string>
#include <string_view>

// The root ends with a slash; the folders have forward slashes. A game's folder is named by its
// whole ID or, failing that, by the first three characters of it; and every folder at the top of
// the root belongs to the game when a file inside it, at any depth, is named after the ID, its
// first three characters or "all", with the extension ".txt".
std::set<std::string> FindGameTextureDirectories(const std::string& root, std::string_view game_id);
