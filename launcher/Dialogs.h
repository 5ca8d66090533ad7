// The file and folder dialogs. They complete on a thread of their own, and leave their results in
// a mailbox that the window empties.

#pragma once

#include <mutex>
#include <optional>
#include <string>

struct SDL_Window;

namespace Launcher
{
class DialogResults
{
public:
  void AskForDiscImage(SDL_Window* parent);
  void AskForSave(SDL_Window* parent);
  void AskForGameFolder(SDL_Window* parent);

  std::optional<std::string> TakeChosenFile();
  std::optional<std::string> TakeChosenFolder();

  // A dialog's error, or another failure that the window has to show. It stays until it is
  // replaced.
  std::string Message() const;
  void SetMessage(std::string message);
  std::string TakeMessage();

  // The dialogs' completions. The list is null after a failure and empty when it was cancelled.
  static void OnImageDialogClosed(void* mailbox, const char* const* paths, int filter);
  static void OnGameFolderChosen(void* mailbox, const char* const* paths, int filter);

private:
  void Complete(std::optional<std::string>& slot, const char* const* paths);

  mutable std::mutex m_mutex;
  std::optional<std::string> m_chosen_file;
  std::optional<std::string> m_chosen_folder;
  std::string m_message;
};
}  // namespace Launcher
