// Checks an extracted game folder: that it holds a bootable game, and that this is the one release
// from which the module was recompiled.

#pragma once

#include <expected>
#include <optional>
#include <string>

constexpr std::string_view PINNED_DISC_ID = "GQZE4K";

struct GameRootInfo
{
  std::string disc_id;
  std::string title;
  // SHA-256 digests in lower-case hexadecimal: of sys/main.dol, and of files/_Main.rel if it
  // exists.
  std::string dol_digest;
  std::optional<std::string> rel_digest;
};

using GameRootResult = std::expected<GameRootInfo, std::string>;

std::string GetMainDOLPath(std::string_view game_folder);

GameRootResult ValidateGameRoot(std::string_view folder);

// Empty when the release is the right one, and else what is wrong with it.
std::string CheckPinnedRelease(const GameRootInfo& game);

// Both checks.
GameRootResult ValidatePinnedGameRoot(std::string_view folder);
