/*
 * Opens SDL's file and folder dialogs and holds what they return until the window collects it.
 * Each request hands this object to SDL, and the completion casts it back and passes the matching
 * slot to Complete. The mutex guards the slots and the message, since both threads use them. The
 * object must outlive an open dialog, because SDL still holds its address.
 */
#include "launcher/Dialogs.h"

#include <utility>

#include <SDL3/SDL_dialog.h>

#include "launcher/Files.h"

namespace Launcher
{
namespace
{
// SDL reads the filters until the dialog has completed, so they must not be local to the functions
// that ask.
constexpr SDL_DialogFileFilter DISC_IMAGE_FILTERS[] = {
    {"Disc images", "iso;wbfs;rvz"}, {"ISO", "iso"}, {"WBFS", "wbfs"}, {"RVZ", "rvz"}};
constexpr SDL_DialogFileFilter SAVE_FILTERS[] = {{"GCI saves", "gci"}};
}  // namespace

void DialogResults::AskForDiscImage(SDL_Window* parent)
{
  SDL_ShowOpenFileDialog(OnImageDialogClosed, this, parent, DISC_IMAGE_FILTERS,
                         std::size(DISC_IMAGE_FILTERS), GetDocumentsFolder().c_str(), false);
}

// Shares its completion and slot with the disc images, so the path alone does not tell which of
// the two was asked for.
void DialogResults::AskForSave(SDL_Window* parent)
{
  SDL_ShowOpenFileDialog(OnImageDialogClosed, this, parent, SAVE_FILTERS, std::size(SAVE_FILTERS),
                         GetDocumentsFolder().c_str(), false);
}

void DialogResults::AskForGameFolder(SDL_Window* parent)
{
  SDL_ShowOpenFolderDialog(OnGameFolderChosen, this, parent, nullptr, false);
}

void DialogResults::OnImageDialogClosed(void* mailbox, const char* const* paths, int)
{
  auto& self = *static_cast<DialogResults*>(mailbox);
  self.Complete(self.m_chosen_file, paths);
}

void DialogResults::OnGameFolderChosen(void* mailbox, const char* const* paths, int)
{
  auto& self = *static_cast<DialogResults*>(mailbox);
  self.Complete(self.m_chosen_folder, paths);
}

// SDL keeps its error text per thread, so it has to be read here. Cancelling changes neither slot
// nor message.
void DialogResults::Complete(std::optional<std::string>& slot, const char* const* paths)
{
  const std::lock_guard lock(m_mutex);
  if (!paths)
    m_message = SDL_GetError();
  else if (paths[0])
    slot = paths[0];
}

std::optional<std::string> DialogResults::TakeChosenFile()
{
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_chosen_file, std::nullopt);
}

std::optional<std::string> DialogResults::TakeChosenFolder()
{
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_chosen_folder, std::nullopt);
}

std::string DialogResults::Message() const
{
  const std::lock_guard lock(m_mutex);
  return m_message;
}

void DialogResults::SetMessage(std::string message)
{
  const std::lock_guard lock(m_mutex);
  m_message = std::move(message);
}

std::string DialogResults::TakeMessage()
{
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_message, {});
}
}  // namespace Launcher
