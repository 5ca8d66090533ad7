/*
 * Holds the launcher's state and carries out the actions of its controls. The constructor fills
 * the state from disk, and CollectResults later moves finished work from the dialogs and the
 * import thread into it. Changes to the settings go through ApplyAndSaveSettings, which copies the
 * controller selection into them before writing. Failures mostly end up as text for the window, in
 * the dialogs' message or in card_status. The extraction state is shared with the worker thread,
 * so its result is taken under its mutex.
 */
#include "launcher/UiState.h"

#include "Common/FileUtil.h"
#include "Common/Text/Parse.h"

namespace Launcher
{
namespace
{
// The video line is among the first that a run writes, and a run rarely writes many.
constexpr size_t LOG_LINES_SEARCHED = 400;

NetplayFields NetplayFieldsOf(const FrontendSettings& settings)
{
  NetplayFields fields;
  // copy() writes no terminator. The arrays start out zeroed and the last byte is left alone, so
  // the text always ends in a zero, and a longer one is cut.
  settings.nickname.copy(fields.nickname_text.data(), fields.nickname_text.size() - 1);
  settings.address.copy(fields.host_text.data(), fields.host_text.size() - 1);
  fields.port = settings.port;
  fields.auto_buffer = settings.buffer == "auto";
  // A buffer setting that is not a number, such as "auto", leaves the field's default of 5 in
  // place.
  fields.buffer_value = ParseInteger<int>(settings.buffer, 10).value_or(fields.buffer_value);
  return fields;
}
}  // namespace

// Members are initialised in the order of their declaration, which puts folders and settings ahead
// of those computed from them. The parameters have been moved from by then, so the members are
// read instead.
LauncherUiState::LauncherUiState(Folders known_folders, FrontendSettings loaded_settings)
    : folders(std::move(known_folders)), settings(std::move(loaded_settings)),
      theme(LoadTheme(folders)),
      video_line(FindVideoLine(ReadLogTail(folders.RunnerLog(), LOG_LINES_SEARCHED))),
      save_states(ListSaveStateFiles(folders.SaveStates())), netplay(NetplayFieldsOf(settings))
{
  if (const std::vector<std::string> images = ScanForDiscImages(); !images.empty())
    disc_image = images.front();
  AdoptGameFolder(ReadDefaultGame(folders.launcher));
  InitControllerSelection();
}

bool LauncherUiState::Report(const Outcome& outcome)
{
  if (!outcome)
    dialogs.SetMessage(outcome.error());
  return outcome.has_value();
}

void LauncherUiState::AdoptGameFolder(std::string folder)
{
  game_folder = std::move(folder);
  game_info = ValidatePinnedGameRoot(game_folder);
}

bool LauncherUiState::AdoptImportedGame()
{
  const std::lock_guard lock(extraction.mutex);
  // The exchange empties the result, so one import is adopted only once, whether CollectResults or
  // FinishImport gets to it first.
  const std::optional<std::string> folder = std::exchange(extraction.result_folder, std::nullopt);
  if (folder)
    AdoptGameFolder(*folder);
  return folder.has_value();
}

void LauncherUiState::CollectResults()
{
  if (std::optional<std::string> image = dialogs.TakeChosenFile())
    disc_image = std::move(image);

  if (const std::optional<std::string> save = gci_dialog.TakeChosenFile())
  {
    const Outcome imported = ImportSave(folders, *save);
    card_status = imported ? "Imported " + FileNameOf(*save) : "Import failed: " + imported.error();
  }
  if (std::string error = gci_dialog.TakeMessage(); !error.empty())
    dialogs.SetMessage(std::move(error));

  // A chosen folder comes before the import's result, so the imported game is the one that stays
  // when both arrive in the same frame.
  if (std::optional<std::string> folder = dialogs.TakeChosenFolder())
  {
    AdoptGameFolder(std::move(*folder));
    Report(WriteDefaultGame(folders.launcher, game_folder));
  }

  if (AdoptImportedGame())
    RequestLaunch(LauncherMode::Solo);
}

// Needs a disc_image that holds a value.
void LauncherUiState::StartImport()
{
  // A previous worker must be joined before the fields it shares are reset.
  FinishImport();
  extraction.entries_done = 0;
  // A total of 1 makes the progress start at 0 of 1, with no division by zero.
  extraction.entries_total = 1;
  extraction.busy = true;
  extraction.error.clear();
  // A thread copies its arguments, so std::ref is needed for the worker to write to this object's
  // extraction. That member is declared before the worker and therefore outlives it.
  extraction_worker =
      std::jthread(ExtractDisc, *disc_image, folders.launcher, std::ref(extraction));
}

void LauncherUiState::FinishImport()
{
  // Without a worker, or after an earlier join, there is nothing to wait for, so repeated calls do
  // no harm.
  if (extraction_worker.joinable())
    extraction_worker.join();
  AdoptImportedGame();
}

void LauncherUiState::RequestLaunch(LauncherMode mode)
{
  // The controller is checked first, and the netplay fields are saved only for the netplay modes.
  // If either step fails, launch_mode and leave stay as they were and the window remains open.
  if (CheckControllerBeforeLaunch() && (mode == LauncherMode::Solo || ApplyNetplaySettings()))
  {
    launch_mode = mode;
    leave = true;
  }
}

void LauncherUiState::DeleteSelectedSaveState()
{
  // Needs a selected save state: with the index at -1, at() throws.
  File::Delete(save_states.at(save_state_index).path);
  save_states = ListSaveStateFiles(folders.SaveStates());
  // The new list may have shifted, so the old index could point at a different file.
  save_state_index = -1;
}

void LauncherUiState::CreateMemoryCard()
{
  const Outcome created = CreateFolder(folders.MemoryCard());
  card_status = created ? "Card ready" : "Create failed: " + created.error();
}

void LauncherUiState::BackUpMemoryCard()
{
  const std::string backup = BackupMemoryCard(folders);
  card_status = backup.empty() ? "Backup failed (no card?)" : "Backup: " + backup;
}

void LauncherUiState::CopyUiToSettings()
{
  const ControllerSelection& selection = controller_selection;
  settings.resolution = settings.GetResolution().text;
  settings.selected_controller = selection.selected_device;
  settings.controller_layout = selection.layout;
  // The list of controllers takes precedence over the single selected device. With neither, the
  // setting keeps its earlier value.
  if (!selection.controllers.empty())
    settings.controller = selection.controllers;
  else if (!selection.selected_device.empty())
    settings.controller = {selection.selected_device};
}

bool LauncherUiState::SaveSettingsWithStatus()
{
  return Report(SaveFrontendSettings(folders.user, settings));
}

bool LauncherUiState::ApplyAndSaveSettings()
{
  CopyUiToSettings();
  return SaveSettingsWithStatus();
}

bool LauncherUiState::ApplyNetplaySettings()
{
  // The whole of the settings is copied, because ApplyAndSaveSettings also changes the controller
  // and resolution fields.
  const FrontendSettings previous = settings;
  settings.nickname = netplay.nickname_text.data();
  settings.address = netplay.host_text.data();
  settings.port = netplay.port;
  settings.buffer = netplay.auto_buffer ? "auto" : std::to_string(netplay.buffer_value);
  if (ApplyAndSaveSettings())
    return true;

  // Refused values would make every later save fail too.
  settings = previous;
  return false;
}
}  // namespace Launcher
