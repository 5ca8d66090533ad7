// The files that the launcher looks at or looks after: disc images, the memory card and the log.

#pragma once

#include "UICommon/Installation.h"

namespace Launcher
{
struct Folders
{
  std::string MemoryCard() const;
  std::string SaveStates() const { return JoinPath(user, "StateSaves"); }
  std::string Logs() const { return JoinPath(user, "Logs"); }
  std::string RunnerLog() const { return JoinPath(Logs(), "Brassvale.log"); }

  std::string user;
  std::string launcher;
};

std::string FileNameOf(std::string_view path);

std::string GetDocumentsFolder();
// The images that lie directly in the documents folder, sorted.
std::vector<std::string> ScanForDiscImages();

// Returns the backup's folder, or an empty text after a failure.
std::string BackupMemoryCard(const Folders& folders);
// Replaces a save of the same name, as a whole or not at all.
Outcome ImportSave(const Folders& folders, std::string_view gci_path);

// The last lines of a file, each with a line feed.
std::string ReadLogTail(std::string_view path, size_t line_count);
// The runner's account of its video settings.
std::string FindVideoLine(std::string_view log);

std::string SaveStateLabel(const SaveStateFile& file, bool is_newest);

// Creates the folder if need be, and shows it to the player.
void ShowFolder(const std::string& folder);
}  // namespace Launcher
