/*
 * Writes the GameCube pad profile from a list of host devices and reads the device names back out
 * of it. Writing picks a layout for each device, puts a section header and a Device line before
 * that layout's fixed block of bindings, and replaces the whole file, so bindings edited by hand
 * are lost. Reading looks at nothing but section headers and Device lines. Both directions build
 * their headers with SectionHeader, which keeps them in agreement about which port a section
 * belongs to.
 */
#include "UICommon/ControllerProfile.h"

#include <algorithm>

#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "UICommon/Installation.h"

namespace
{
// Complete by itself, unlike the face button blocks below, which need GAMEPAD_BINDINGS after them.
// Each block ends in a line break, so that whatever is appended next starts on its own line.
constexpr std::string_view KEYBOARD_BINDINGS = R"(Buttons/A = `RETURN`
Buttons/B = `BACK`
Buttons/X = `X`
Buttons/Y = `Y`
Buttons/Z = `LSHIFT`
Buttons/Start = `SPACE`
Main Stick/Up = `W`
Main Stick/Down = `S`
Main Stick/Left = `A`
Main Stick/Right = `D`
Main Stick/Calibration = 100.00 141.42 100.00 141.42 100.00 141.42 100.00 141.42
C-Stick/Up = `I`
C-Stick/Down = `K`
C-Stick/Left = `J`
C-Stick/Right = `L`
C-Stick/Calibration = 100.00 141.42 100.00 141.42 100.00 141.42 100.00 141.42
Triggers/L = `Q`
Triggers/R = `E`
D-Pad/Up = `UP`
D-Pad/Down = `DOWN`
D-Pad/Left = `LEFT`
D-Pad/Right = `RIGHT`
)";

// Face buttons are named by where they lie, whatever is printed on them.
constexpr std::string_view STANDARD_FACE_BUTTONS = R"(Buttons/A = `Button S`
Buttons/B = `Button E`
Buttons/X = `Button W`
Buttons/Y = `Button N`
)";

// Swapped against the standard layout, so that each letter does what it says.
constexpr std::string_view NINTENDO_FACE_BUTTONS = R"(Buttons/A = `Button E`
Buttons/B = `Button S`
Buttons/X = `Button N`
Buttons/Y = `Button W`
)";

// The game's taunts lie on the D-pad. Without the left shoulder button, the host's D-pad moves
// through the menus, as the stick does.
constexpr std::string_view GAMEPAD_BINDINGS = R"(Buttons/Z = `Shoulder R`
Buttons/Start = `Start`
Main Stick/Up = `Left Y+` | (`Pad N` & !`Shoulder L`)
Main Stick/Down = `Left Y-` | (`Pad S` & !`Shoulder L`)
Main Stick/Left = `Left X-` | (`Pad W` & !`Shoulder L`)
Main Stick/Right = `Left X+` | (`Pad E` & !`Shoulder L`)
Main Stick/Calibration = 100.00
C-Stick/Up = `Right Y+`
C-Stick/Down = `Right Y-`
C-Stick/Left = `Right X-`
C-Stick/Right = `Right X+`
C-Stick/Calibration = 100.00
Triggers/L = `Trigger L`
Triggers/R = `Trigger R`
Triggers/L-Analog = `Trigger L`
Triggers/R-Analog = `Trigger R`
D-Pad/Up = `Shoulder L` & `Pad N`
D-Pad/Down = `Shoulder L` & `Pad S`
D-Pad/Left = `Shoulder L` & `Pad W`
D-Pad/Right = `Shoulder L` & `Pad E`
Rumble/Motor = `Motor`
)";

// Ports count from 0 but sections from 1: port 0 gives [GCPad1].
std::string SectionHeader(size_t port)
{
  return fmt::format("[GCPad{}]", port + 1);
}

// Keys and gamepad buttons have nothing in common, so the device overrules a layout of the other
// kind.
ControllerLayout LayoutFor(std::string_view device, ControllerLayout chosen)
{
  if (device == KEYBOARD_DEVICE)
    return ControllerLayout::Keyboard;
  // An explicit gamepad layout beats the guess from the name. Auto and Keyboard go on to the guess
  // below.
  if (chosen == ControllerLayout::Standard || chosen == ControllerLayout::Nintendo)
    return chosen;
  const ControllerLayout guessed = ClassifyGamepadName(device);
  // A gamepad may have "keyboard" in its name without being KEYBOARD_DEVICE. It then gets the
  // standard gamepad bindings, as key names would mean nothing to it.
  return guessed == ControllerLayout::Keyboard ? ControllerLayout::Standard : guessed;
}

std::string Bindings(ControllerLayout layout)
{
  if (layout == ControllerLayout::Keyboard)
    return std::string(KEYBOARD_BINDINGS);
  const bool swapped = layout == ControllerLayout::Nintendo;
  return std::string(swapped ? NINTENDO_FACE_BUTTONS : STANDARD_FACE_BUTTONS)
      .append(GAMEPAD_BINDINGS);
}
}  // namespace

ControllerLayout ClassifyGamepadName(std::string_view device)
{
  std::string name(device);
  ToLowerInPlace(name);
  // Tested before the brand words, so "Switch Keyboard" is a keyboard. The words are all in lower
  // case, which is why the name is lowered first.
  if (name.contains("keyboard"))
    return ControllerLayout::Keyboard;

  // Matches anywhere in the name: "Wireless Pro Controller" counts as Nintendo because it contains
  // "pro controller".
  for (const char* word : {"switch", "joy-con", "joycon", "nintendo", "pro controller", "wii u"})
  {
    if (name.contains(word))
      return ControllerLayout::Nintendo;
  }
  return ControllerLayout::Standard;
}

std::string GetControllerProfilePath(std::string_view user_directory)
{
  return JoinPath(JoinPath(user_directory, "Config"), CONTROLLER_PROFILE_NAME);
}

bool ControllerProfileExists(std::string_view user_directory)
{
  return File::IsFile(GetControllerProfilePath(user_directory));
}

std::array<std::string, MAX_CONTROLLERS> ReadControllerProfilePorts(std::string_view user_directory)
{
  std::array<std::string, MAX_CONTROLLERS> devices;
  std::string section;
  for (const std::string& whole_line : ReadLines(GetControllerProfilePath(user_directory)))
  {
    const std::string_view line = StripWhitespace(whole_line);
    const size_t equals = line.find('=');
    // No `continue` is needed here. A plain header has no equals sign, so the next test skips it.
    if (line.starts_with('['))
      section = line;
    if (equals == line.npos || StripWhitespace(line.substr(0, equals)) != "Device")
      continue;
    // The section must equal a port's header exactly. A Device line before the first header, or
    // under a section of another kind, matches no port and is dropped. If a section names its
    // device twice, the last one stays.
    for (size_t port = 0; port < devices.size(); ++port)
    {
      if (section == SectionHeader(port))
        devices[port] = StripWhitespace(line.substr(equals + 1));
    }
  }
  return devices;
}

std::vector<std::string> ReadControllerProfileDevices(std::string_view user_directory)
{
  const auto ports = ReadControllerProfilePorts(user_directory);
  std::vector<std::string> devices(ports.begin(), ports.end());
  // Removing the gaps means that an index here is no longer a port: a profile with a device only
  // on the second port gives a list of one. Callers that need the port use
  // ReadControllerProfilePorts.
  std::erase(devices, "");
  return devices;
}

std::expected<std::string, std::string> WriteControllerProfile(std::string_view user_directory,
                                                               std::span<const std::string> devices,
                                                               ControllerLayout layout)
{
  // A line break would end the Device line early and let the rest of the name be read as further
  // lines of the profile.
  const auto is_unusable = [](const std::string& device) {
    return device.empty() || device.find_first_of("\r\n") != device.npos;
  };
  // One unusable device refuses the whole list, before the folder or the file is touched.
  if (devices.empty() || devices.size() > MAX_CONTROLLERS ||
      std::ranges::any_of(devices, is_unusable))
    return std::unexpected("select connected SDL gamepads");

  std::string text;
  for (size_t port = 0; port < devices.size(); ++port)
  {
    // The layout is settled for each port by itself, so a keyboard on the second port gets key
    // bindings even when Nintendo was chosen for the others.
    text += fmt::format("{}\nDevice = {}\n{}", SectionHeader(port), devices[port],
                        Bindings(LayoutFor(devices[port], layout)));
  }

  if (const Outcome created = CreateFolder(JoinPath(user_directory, "Config")); !created)
    return std::unexpected("can't create controller config directory: " + created.error());
  const std::string path = GetControllerProfilePath(user_directory);
  if (!File::WriteFileAtomically(path, text))
    return std::unexpected("can't write " + path);

  // The layout named is that of the first device; later ports may have another. Two gamepads may
  // give "Mapped 2 GameCube controllers (standard layout)".
  return fmt::format("Mapped {} GameCube controller{} ({} layout)", devices.size(),
                     devices.size() == 1 ? "" : "s",
                     ControllerLayoutName(LayoutFor(devices.front(), layout)));
}

std::expected<std::string, std::string> WriteControllerProfileFor(std::string_view user_directory,
                                                                  const std::string& device,
                                                                  ControllerLayout layout)
{
  // The span views the caller's string in place as a list of one, which is enough because it is
  // used only during the call.
  return WriteControllerProfile(user_directory, {&device, 1}, layout);
}
