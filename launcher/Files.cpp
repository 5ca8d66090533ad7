/*
 * Finds disc images, backs up the memory card, imports saves into it and reads the end of a log.
 * The functions keep nothing between calls and work from the paths they are given or from the
 * environment. Folders::MemoryCard is the one place that names the card's folder, so the backup
 * and the import agree on it.
 */
#include "launcher/Files.h"

#include <algorithm>
#include <deque>
#include <fstream>

#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/Host/ErrorText.h"
#include "Common/IOFile.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "UICommon/HostProcess.h"

namespace Launcher
{
std::string Folders::MemoryCard() const
{
  return JoinPath(user, "GC/USA/Card A");
}

std::string FileNameOf(std::string_view path)
{
  return PathToString(StringToPath(path).filename());
}

std::string GetDocumentsFolder()
{
  // The first variable that is set decides, whether or not its Documents folder exists. With
  // neither set, the current folder is used.
  for (const char* variable : {"USERPROFILE", "HOME"})
  {
    if (const std::optional<std::string> home = Common::ReadEnvironment(variable))
      return JoinPath(*home, "Documents");
  }
  std::error_code error;
  return PathToString(std::filesystem::current_path(error));
}

std::vector<std::string> ScanForDiscImages()
{
  const std::string folder = GetDocumentsFolder();
  if (!File::IsDirectory(folder))
    return {};

  std::vector<std::string> images;
  const File::DirectoryTreeEntry scan = File::ScanDirectoryTree(folder, false);
  for (const File::DirectoryTreeEntry& entry : scan.children)
  {
    std::string extension = PathToString(StringToPath(entry.virtual_name).extension());
    // Makes the comparison ignore case, so GAME.ISO is found too. A folder with such a name is
    // dropped by the IsFile test.
    ToLowerInPlace(extension);
    if ((extension == ".iso" || extension == ".wbfs" || extension == ".rvz") &&
        File::IsFile(entry.physical_name))
    {
      images.push_back(JoinPath(folder, entry.virtual_name));
    }
  }
  std::ranges::sort(images);
  return images;
}

// A card folder that does not exist also gives an empty text, the same as a failed copy.
std::string BackupMemoryCard(const Folders& folders)
{
  if (!File::IsDirectory(folders.MemoryCard()))
    return {};
  const std::string backups = JoinPath(folders.user, "Backups");
  const std::string backup = JoinPath(backups, "CardA-" + TimeStampForFileName());
  File::CreateDirs(backups);
  return File::Copy(folders.MemoryCard(), backup, true) ? backup : "";
}

Outcome ImportSave(const Folders& folders, std::string_view gci_path)
{
  File::CreateDirs(folders.MemoryCard());
  std::string save;
  if (!File::ReadFileToString(gci_path, save) ||
      !File::WriteFileAtomically(JoinPath(folders.MemoryCard(), FileNameOf(gci_path)), save))
  {
    return std::unexpected(GetLastErrorString());
  }
  return {};
}

std::string ReadLogTail(std::string_view path, size_t line_count)
{
  std::ifstream file;
  File::OpenStreamUtf8(file, path, std::ios::in);

  // A log can be far larger than its tail.
  std::deque<std::string> lines;
  // Holds no more than one line above the limit at a time. With a limit of 2, the lines a, b, c
  // leave b and c. A file that can't be opened gives an empty text.
  for (std::string line; std::getline(file, line);)
  {
    StripTrailingChar(line, '\r');
    lines.push_back(std::move(line));
    if (lines.size() > line_count)
      lines.pop_front();
  }

  std::string tail;
  for (const std::string& line : lines)
    tail += line + '\n';
  return tail;
}

std::string FindVideoLine(std::string_view log)
{
  // Without a match, find returns npos, and substr would throw. The minimum turns that into the
  // end of the log, and so into an empty result.
  const std::string_view rest = log.substr(std::min(log.find("[video]"), log.size()));
  return std::string(rest.substr(0, rest.find('\n')));
}

std::string SaveStateLabel(const SaveStateFile& file, bool is_newest)
{
  return (is_newest ? "Latest - " : "") + FileNameOf(file.path);
}

void ShowFolder(const std::string& folder)
{
  File::CreateDirs(folder);
  HostProcess::OpenFolder(folder);
}
}  // namespace Launcher
