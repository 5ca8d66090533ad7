/*
 * Works out the paths that the launcher and the runner share and reads or writes the few small
 * files found there. Paths travel as UTF-8 strings and become filesystem paths only inside the
 * helpers, with JoinPath as the common way to build them. The default game is stored relative to
 * the launcher folder where possible and joined to that folder again when read, so the two
 * functions have to agree on the base.
 */
#include "UICommon/Installation.h"

#include <algorithm>

#include <fmt/chrono.h>

#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/IniDocument.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/Timer.h"

namespace fs = std::filesystem;

namespace
{
constexpr std::string_view USER_FOLDER_NAME = "BrassvaleRecomp";
constexpr std::string_view DEFAULT_GAME_FILE = "default-game.txt";

// A relative name lets the installation be moved as a whole.
std::string RelativeIfPossible(std::string_view path, std::string_view base)
{
  // Both paths are made canonical first, so that links and dot segments do not spoil the
  // comparison: /opt/app/Game against /opt/app gives "Game". Paths with no relative form, such as
  // those on different drives, give an empty result, and the path is then kept as it came.
  std::error_code path_error, base_error;
  const fs::path relative =
      fs::weakly_canonical(StringToPath(path), path_error)
          .lexically_relative(fs::weakly_canonical(StringToPath(base), base_error));
  return path_error || base_error || relative.empty() ? std::string(path) : PathToString(relative);
}
}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name)
{
  return PathToString((StringToPath(folder) / StringToPath(name)).make_preferred());
}

Outcome CreateFolder(std::string_view folder)
{
  std::error_code error;
  fs::create_directories(StringToPath(folder), error);
  if (error)
    return std::unexpected(error.message());
  return {};
}

std::vector<std::string> ReadLines(std::string_view path)
{
  const std::optional<std::string> text = IniDocument::ReadSettingsText(path);
  if (!text)
    return {};
  std::vector<std::string> lines = SplitString(*text, '\n');
  for (std::string& line : lines)
    StripTrailingChar(line, '\r');
  return lines;
}

std::string GetUserDirectory()
{
  // The first variable that is found decides, and HOME is tried only after both: a HOME of
  // /home/player gives /home/player/.local/share/BrassvaleRecomp.
  for (const char* variable : {"LOCALAPPDATA", "XDG_DATA_HOME"})
  {
    if (const std::optional<std::string> folder = Common::ReadEnvironment(variable))
      return JoinPath(*folder, USER_FOLDER_NAME);
  }
  if (const std::optional<std::string> home = Common::ReadEnvironment("HOME"))
    return JoinPath(JoinPath(*home, ".local/share"), USER_FOLDER_NAME);
  // With no variable to go by, the result is a relative name, which depends on the working
  // directory.
  return fmt::format("{}-user", USER_FOLDER_NAME);
}

std::string GetLauncherDirectory()
{
  return File::GetExeDirectory();
}

std::string GetRunnerPath(std::string_view launcher_folder)
{
  return JoinPath(launcher_folder, "BrassvaleRecompRunner" PROGRAM_SUFFIX);
}

std::string GetModuleFileName(std::string_view disc_id)
{
  return fmt::format("g{}_recomp" MODULE_SUFFIX, disc_id);
}

std::optional<std::string> FindModule(std::string_view disc_id, std::string_view launcher_folder,
                                      std::string_view user_directory)
{
  // The order matters: a module beside the programs hides one of the same name in the user
  // directory.
  for (const std::string& folder :
       {std::string(launcher_folder), JoinPath(user_directory, "StaticRecompModules")})
  {
    if (std::string path = JoinPath(folder, GetModuleFileName(disc_id)); File::IsFile(path))
      return path;
  }
  return std::nullopt;
}

std::string ReadDefaultGame(std::string_view launcher_folder)
{
  const std::vector<std::string> lines = ReadLines(JoinPath(launcher_folder, DEFAULT_GAME_FILE));
  // An absolute line replaces the launcher folder in the join, while a relative one is resolved
  // against it, which undoes RelativeIfPossible.
  return JoinPath(launcher_folder, lines.empty() ? "" : lines.front());
}

Outcome WriteDefaultGame(std::string_view launcher_folder, std::string_view game_folder)
{
  File::CreateDirs(launcher_folder);
  if (!File::WriteFileAtomically(JoinPath(launcher_folder, DEFAULT_GAME_FILE),
                                 RelativeIfPossible(game_folder, launcher_folder) + '\n'))
  {
    return std::unexpected(fmt::format("can't save {}", DEFAULT_GAME_FILE));
  }
  return {};
}

std::vector<SaveStateFile> ListSaveStateFiles(std::string_view folder)
{
  std::vector<SaveStateFile> files;
  if (!File::IsDirectory(folder))
    return files;

  const File::DirectoryTreeEntry scan = File::ScanDirectoryTree(folder, false);
  for (const File::DirectoryTreeEntry& entry : scan.children)
  {
    const fs::path path = StringToPath(JoinPath(folder, entry.virtual_name));
    if (entry.is_directory || path.extension() != SAVE_STATE_EXTENSION)
      continue;
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    // A file whose time cannot be read is still listed, with an empty time.
    files.push_back({PathToString(path), error ? std::nullopt : std::optional(time)});
  }

  std::ranges::sort(files, [](const SaveStateFile& a, const SaveStateFile& b) {
    // An empty optional compares less than any time, so files of unknown time come last. Equal
    // times fall back to the path, which keeps the order the same from call to call.
    return a.time != b.time ? a.time > b.time : a.path < b.path;
  });
  return files;
}

std::string TimeStampForFileName()
{
  return fmt::format("{:%Y%m%d-%H%M%S}", ToLocalTime(std::time(nullptr)).value_or(std::tm{}));
}

void AllowSteamVirtualGamepads()
{
  constexpr const char* VARIABLE = "SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD";
  // A value that is already set is left alone, so the player can still override it. SDL reads its
  // hints from the environment, so this has to run before SDL looks for gamepads.
  if (!Common::ReadEnvironment(VARIABLE))
    Common::WriteEnvironment(VARIABLE, "1");
}
