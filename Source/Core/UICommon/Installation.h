// Where the launcher and the runner keep their files: beside the programs (the game and its module)
// and in the user directory (settings, saves and logs). Paths are UTF-8.

#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A failure is a short phrase for the player, in lower case and without a full stop.
using Outcome = std::expected<void, std::string>;

// An absolute `name` stands for itself.
std::string JoinPath(std::string_view folder, std::string_view name);

// Creates the folder with its parents; the failure is the system's own text.
Outcome CreateFolder(std::string_view folder);

// A settings file's lines without their line ends; none when it cannot be read, or is not a
// regular file of a settings file's size.
std::vector<std::string> ReadLines(std::string_view path);

std::string GetUserDirectory();

// The folder of the running executable, as the system knows it.
std::string GetLauncherDirectory();
std::string GetRunnerPath(std::string_view launcher_folder);

std::string GetModuleFileName(std::string_view disc_id);
// Beside the programs, or else in the user directory's StaticRecompModules.
std::optional<std::string> FindModule(std::string_view disc_id, std::string_view launcher_folder,
                                      std::string_view user_directory);

// The game folder that default-game.txt names, or without one the launcher folder itself.
std::string ReadDefaultGame(std::string_view launcher_folder);
Outcome WriteDefaultGame(std::string_view launcher_folder, std::string_view game_folder);

struct SaveStateFile
{
  std::string path;
  std::optional<std::filesystem::file_time_type> time;
};

constexpr std::string_view SAVE_STATE_EXTENSION = ".sav";

// Newest first.
std::vector<SaveStateFile> ListSaveStateFiles(std::string_view folder);

// The local time in a form that sorts and that suits a file name.
std::string TimeStampForFileName();

// Steam hides its virtual gamepads from SDL programs unless they ask.
void AllowSteamVirtualGamepads();
