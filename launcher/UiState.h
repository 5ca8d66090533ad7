// What the launcher's window shows, and what its controls do. Nothing here draws.

#pragma once

#include <thread>
#include <utility>

#include "UICommon/FrontendSettings.h"
#include "UICommon/GameRoot.h"
#include "launcher/Dialogs.h"
#include "launcher/DiscImport.h"
#include "launcher/HostInfo.h"
#include "launcher/Theme.h"

namespace Launcher
{
enum class LauncherMode
{
  Quit,
  Solo,
  HostNetplay,
  JoinNetplay,
};

struct ControllerDevice
{
  std::string label;
  // As the profile and config.ini name it.
  std::string device;
};

// SDL's gamepads, and then the keyboard.
std::vector<ControllerDevice> ListControllerDevices();
int FindControllerDevice(const std::vector<ControllerDevice>& devices, std::string_view device);

struct ControllerSelection
{
  void Select(std::string device);

  std::vector<ControllerDevice> devices;
  std::string selected_device;
  // -1 while the selected device is not connected.
  int selected_index = -1;
  ControllerLayout layout = ControllerLayout::Auto;
  std::vector<std::string> controllers;
  // A profile that is in place is rewritten only when the player asks for it.
  bool profile_ready = false;
  std::string info;
};

// As typed. They reach the settings only when a netplay session is asked for.
struct NetplayFields
{
  std::array<char, FrontendSettings::MAX_NICKNAME_BYTES + 1> nickname_text{};
  std::array<char, 256> host_text{};
  int port = 0;
  bool auto_buffer = true;
  int buffer_value = 5;
};

struct LauncherUiState
{
  LauncherUiState(Folders known_folders, FrontendSettings loaded_settings);

  // Takes over what the dialogs and the import have produced since the last frame.
  void CollectResults();
  void StartImport();
  // Waits for a running import, so that it is the new game that is played.
  void FinishImport();

  void RequestLaunch(LauncherMode mode);
  void DeleteSelectedSaveState();
  void CreateMemoryCard();
  void BackUpMemoryCard();

  // Saves at once, and takes the change back when that fails.
  template <typename T>
  void ChangeSetting(T FrontendSettings::*field, std::type_identity_t<T> value)
  {
    T previous = std::exchange(settings.*field, std::move(value));
    if (!ApplyAndSaveSettings())
      settings.*field = std::move(previous);
  }
  bool ApplyAndSaveSettings();
  bool ApplyNetplaySettings();

  void RefreshControllerDevices();
  void PickController(int index);
  void PickControllerLayout(ControllerLayout layout);
  bool ApplyControllerSelection(int index);
  bool CheckControllerBeforeLaunch();

  const Folders folders;
  FrontendSettings settings;
  const LauncherTheme theme;
  HostInfo host;
  const std::string video_line;

  std::string game_folder;
  GameRootResult game_info;
  std::optional<std::string> disc_image;
  std::vector<SaveStateFile> save_states;
  // -1 for a normal boot.
  int save_state_index = -1;
  std::string card_status;
  NetplayFields netplay;
  ControllerSelection controller_selection;

  // The message of the first is the window's status line.
  DialogResults dialogs;
  DialogResults gci_dialog;
  ExtractionState extraction;
  std::jthread extraction_worker;

  LauncherMode launch_mode = LauncherMode::Quit;
  bool leave = false;

private:
  void AdoptGameFolder(std::string folder);
  bool AdoptImportedGame();
  void InitControllerSelection();
  void CopyUiToSettings();
  bool SaveSettingsWithStatus();
  bool Report(const Outcome& outcome);
};
}  // namespace Launcher
