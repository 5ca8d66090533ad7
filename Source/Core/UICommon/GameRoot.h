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

// An import extracts the disc into a staging folder beside the launcher, then publishes it with two
// renames: the old game folder steps aside, and the staging folder takes its place.
std::string GetImportedGameFolder(std::string_view launcher_folder);
std::string GetImportStagingFolder(std::string_view launcher_folder);
std::string GetReplacedGameFolder(std::string_view launcher_folder);

// After a stop during the publication, puts a game back in place: the new one if it was whole,
// else the old one, so that no more than one of them is lost. Says what it did, or nothing.
std::string RecoverInterruptedImport(std::string_view launcher_folder);
