// The window's choice of controller, and the check that there is one before every launch.

#include <algorithm>
#include <map>

#include <SDL3/SDL_gamepad.h>
#include <fmt/core.h>

#include "launcher/UiState.h"

namespace Launcher
{
namespace
{
const std::string USING_EXISTING = fmt::format("Using existing {}", CONTROLLER_PROFILE_NAME);

// The result is both the label and the key that ListControllerDevices counts by. Devices with a
// null or empty name all become "Unknown Controller", so they are numbered together like any other
// devices of one name.
std::string DeviceName(SDL_JoystickID id)
{
  const char* name = SDL_IsGamepad(id) ? SDL_GetGamepadNameForID(id) : SDL_GetJoystickNameForID(id);
  return name && *name ? name : "Unknown Controller";
}
}  // namespace

std::vector<ControllerDevice> ListControllerDevices()
{
  int count = 0;
  // SDL allocates the array and leaves it to the caller to free. It is null after a failure, in
  // which case the span below is empty.
  const std::unique_ptr<SDL_JoystickID, decltype(&SDL_free)> ids(SDL_GetJoysticks(&count),
                                                                 SDL_free);

  std::vector<ControllerDevice> devices;
  std::map<std::string, int> seen;
  for (const SDL_JoystickID id : std::span(ids.get(), ids ? count : 0))
  {
    // The runner numbers all joysticks of one name, whether they are gamepads or not.
    const std::string name = DeviceName(id);
    // Counted before the gamepad test, so a joystick that is not listed still uses up its number.
    // Two gamepads called "Pad" give "SDL/0/Pad", shown as "Pad", and "SDL/1/Pad", shown as "Pad
    // (2)".
    const int number = seen[name]++;
    if (SDL_IsGamepad(id))
    {
      devices.push_back({number == 0 ? name : fmt::format("{} ({})", name, number + 1),
                         fmt::format("SDL/{}/{}", number, name)});
    }
  }
  // Added without any condition, so the list is never empty, and last, so a gamepad comes before
  // it when the first entry is taken as the default.
  devices.push_back({"Keyboard (WASD)", std::string(KEYBOARD_DEVICE)});
  return devices;
}

int FindControllerDevice(const std::vector<ControllerDevice>& devices, std::string_view device)
{
  const auto found = std::ranges::find(devices, device, &ControllerDevice::device);
  return found != devices.end() ? int(found - devices.begin()) : -1;
}

// Keeps the name of a device that is not connected and sets the index to -1, so that a later
// refresh can find the device again.
void ControllerSelection::Select(std::string device)
{
  selected_device = std::move(device);
  selected_index = FindControllerDevice(devices, selected_device);
}

// The first device of an existing profile goes before the one in the settings. The refresh at the
// end can write files: it generates a profile if there is none.
void LauncherUiState::InitControllerSelection()
{
  ControllerSelection& selection = controller_selection;
  selection.profile_ready = ControllerProfileExists(folders.user);
  selection.controllers = ReadControllerProfileDevices(folders.user);
  selection.selected_device =
      selection.controllers.empty() ? settings.selected_controller : selection.controllers.front();
  selection.layout = settings.controller_layout;
  RefreshControllerDevices();
}

// With a profile in place this only looks up the selected device again in the new list. Without
// one it also settles on a device and writes the profile.
void LauncherUiState::RefreshControllerDevices()
{
  ControllerSelection& selection = controller_selection;
  selection.devices = ListControllerDevices();
  selection.Select(selection.selected_device);
  if (selection.profile_ready)
  {
    selection.info = USING_EXISTING;
    return;
  }

  if (selection.selected_index < 0)
    selection.Select(selection.devices.front().device);
  ApplyControllerSelection(selection.selected_index);
}

// Changes the selection and the settings in memory, but writes no profile. The index must be a
// valid one. The keyboard forces its own layout, and leaving the keyboard resets that to Auto;
// another layout is kept when switching between gamepads.
void LauncherUiState::PickController(int index)
{
  ControllerSelection& selection = controller_selection;
  selection.Select(selection.devices[index].device);
  if (selection.selected_device == KEYBOARD_DEVICE)
    selection.layout = ControllerLayout::Keyboard;
  else if (selection.layout == ControllerLayout::Keyboard)
    selection.layout = ControllerLayout::Auto;

  settings.controller_layout = selection.layout;
  selection.info = selection.profile_ready
                       ? fmt::format("Existing {} unchanged", CONTROLLER_PROFILE_NAME)
                       : "Ready to generate controller profile";
}

void LauncherUiState::PickControllerLayout(ControllerLayout layout)
{
  ControllerSelection& selection = controller_selection;
  settings.controller_layout = layout;
  // Saved before the selection changes, so that selection.layout still holds the old value to go
  // back to.
  if (!SaveSettingsWithStatus())
  {
    settings.controller_layout = selection.layout;
    return;
  }

  selection.layout = layout;
  selection.info = selection.profile_ready
                       ? fmt::format("Layout set. Press Use this controller to rewrite {}",
                                     CONTROLLER_PROFILE_NAME)
                       : "Layout set. It will be used for the generated profile.";
}

// The index must lie within the devices; callers rule out -1 first.
bool LauncherUiState::ApplyControllerSelection(int index)
{
  ControllerSelection& selection = controller_selection;
  std::string device = selection.devices[index].device;
  ControllerLayout layout = selection.layout;
  // Either sign of the keyboard brings the other with it, so a gamepad with the Keyboard layout is
  // written as the keyboard device.
  if (layout == ControllerLayout::Keyboard || device == KEYBOARD_DEVICE)
  {
    device = KEYBOARD_DEVICE;
    layout = ControllerLayout::Keyboard;
  }

  // Comes before any change to the selection, which therefore stays as it was if the profile can't
  // be written.
  const std::expected<std::string, std::string> summary =
      WriteControllerProfileFor(folders.user, device, layout);
  if (!summary)
    return Report(std::unexpected(summary.error()));

  selection.layout = layout;
  selection.Select(device);
  selection.controllers = {device};
  if (!ApplyAndSaveSettings())
    return false;

  selection.profile_ready = true;
  selection.info = *summary;
  return true;
}

// Looks at the disk again instead of relying on profile_ready. If there is no profile, one is
// written from the selection; if there is one, its first device replaces what was selected in the
// window.
bool LauncherUiState::CheckControllerBeforeLaunch()
{
  ControllerSelection& selection = controller_selection;
  if (!ControllerProfileExists(folders.user))
  {
    if (selection.selected_index < 0)
      return Report(std::unexpected("Select a controller or keyboard before playing"));
    return ApplyControllerSelection(selection.selected_index);
  }

  selection.profile_ready = true;
  selection.controllers = ReadControllerProfileDevices(folders.user);
  if (selection.controllers.empty())
  {
    return Report(std::unexpected(
        fmt::format("{} has no configured controller device", CONTROLLER_PROFILE_NAME)));
  }
  selection.Select(selection.controllers.front());
  selection.info = USING_EXISTING;
  return true;
}
}  // namespace Launcher
