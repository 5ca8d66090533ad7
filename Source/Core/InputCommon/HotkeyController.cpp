/*
 * Builds the hotkey groups and their default keys from one table. The constructor turns the table
 * into groups of controls, and LoadDefaults walks the same table again, numbering the hotkeys
 * across all groups. SetHotkeyExpression turns such a number back into a group and a control. This
 * works because both walks see the same order.
 */
#include "InputCommon/HotkeyController.h"

#include <fmt/core.h>

#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/InputConfig.h"

namespace
{
// The expression uses the syntax of the expression parser, such as "@(Ctrl+O)" for a key
// combination. It is left out for a hotkey without a default key.
struct Hotkey
{
  std::string name;
  std::string default_expression;
};

struct HotkeyGroup
{
  std::string name;
  std::vector<Hotkey> hotkeys;
};

constexpr int STATE_SLOTS = 10;
// The keys from F9 on have other uses.
constexpr int STATE_SLOTS_WITH_KEYS = 8;

// Makes one hotkey per slot, with the slot number put into both the name and the key. "Load State
// Slot" with "F{}" gives "Load State Slot 3" on F3, while slots 9 and 10 get no key. A last_name
// adds an eleventh hotkey without a key.
std::vector<Hotkey> ForEachSlot(std::string_view name, std::string_view key_format = {},
                                const char* last_name = nullptr)
{
  std::vector<Hotkey> hotkeys;
  for (int slot = 1; slot <= STATE_SLOTS; ++slot)
  {
    hotkeys.push_back(
        {fmt::format("{} {}", name, slot),
         slot <= STATE_SLOTS_WITH_KEYS ? fmt::format(fmt::runtime(key_format), slot) : ""});
  }
  if (last_name)
    hotkeys.push_back({last_name});
  return hotkeys;
}

// The order decides each hotkey's number. "General" holds 14 hotkeys, numbers 0 to 13, so "Volume
// Down" is 14; an entry inserted here moves all the later ones up.
std::vector<HotkeyGroup> ListHotkeys()
{
  // Shared by the four profile groups, so these names repeat and only the group tells them apart.
  // "Reset" also occurs in two groups.
  const std::vector<Hotkey> profile_hotkeys = {
      {"Next Profile"}, {"Previous Profile"}, {"Next Game Profile"}, {"Previous Game Profile"}};

  // clang-format off
  return {
      {"General",
       {{"Open", "@(Ctrl+O)"}, {"Change Disc"}, {"Eject Disc"}, {"Refresh Game List"},
        {"Toggle Pause", "F10"}, {"Stop", "ESCAPE"}, {"Reset"},
        {"Toggle Fullscreen", "@(Alt+RETURN)"}, {"Take Screenshot", "F9"}, {"Exit"},
        {"Unlock Cursor"}, {"Center Mouse"}, {"Activate NetPlay Chat"},
        {"Control NetPlay Golf Mode"}}},
      {"Volume", {{"Volume Down"}, {"Volume Up"}, {"Volume Toggle Mute"}}},
      {"Emulation Speed",
       {{"Decrease Emulation Speed"}, {"Increase Emulation Speed"},
        {"Disable Emulation Speed Limit", "TAB"}}},
      {"Frame Advance",
       {{"Frame Advance"}, {"Frame Advance Decrease Speed"}, {"Frame Advance Increase Speed"},
        {"Frame Advance Reset Speed"}}},
      {"Movie",
       {{"Start Recording"}, {"Play Recording"}, {"Export Recording"}, {"Read-Only Mode"}}},
      {"Stepping",
       {{"Step Into", "F11"}, {"Step Over", "@(Shift+F10)"}, {"Step Out", "@(Shift+F11)"},
        {"Skip"}}},
      {"Program Counter", {Hotkey{"Show PC"}, Hotkey{"Set PC"}}},
      {"Breakpoint",
       {{"Toggle Breakpoint", "@(Shift+F9)"}, {"Add a Breakpoint"}, {"Add a Memory Breakpoint"}}},
      {"Wii",
       {{"Press Sync Button"}, {"Connect Wii Remote 1", "@(Alt+F5)"},
        {"Connect Wii Remote 2", "@(Alt+F6)"}, {"Connect Wii Remote 3", "@(Alt+F7)"},
        {"Connect Wii Remote 4", "@(Alt+F8)"}, {"Connect Balance Board", "@(Alt+F9)"},
        {"Toggle SD Card"}, {"Toggle USB Keyboard"}, {"Toggle Wii Speak Mute"}}},
      {"Controller Profile 1", profile_hotkeys},
      {"Controller Profile 2", profile_hotkeys},
      {"Controller Profile 3", profile_hotkeys},
      {"Controller Profile 4", profile_hotkeys},
      {"Graphics Toggles",
       {{"Toggle Aspect Ratio Crop"}, {"Toggle Custom Crop"}, {"Toggle Aspect Ratio"},
        {"Toggle Skip EFB Access"}, {"Toggle EFB Copies"}, {"Toggle XFB Copies"},
        {"Toggle XFB Immediate Mode"}, {"Toggle Fog"}, {"Toggle Texture Dumping"},
        {"Toggle Custom Textures"}}},
      {"Internal Resolution", {Hotkey{"Increase IR"}, Hotkey{"Decrease IR"}}},
      {"Freelook", {Hotkey{"Freelook Toggle"}}},
      {"3D", {{"Toggle 3D Side-by-Side"}, {"Toggle 3D Top-Bottom"}, {"Toggle 3D Anaglyph"}}},
      {"3D Depth",
       {{"Decrease Depth"}, {"Increase Depth"}, {"Decrease Convergence"},
        {"Increase Convergence"}}},
      {"Load State", ForEachSlot("Load State Slot", "F{}", "Load from Selected Slot")},
      {"Save State", ForEachSlot("Save State Slot", "@(Shift+F{})", "Save to Selected Slot")},
      {"Select State", ForEachSlot("Select State Slot")},
      {"Load Last State", ForEachSlot("Load State Last")},
      {"Other State Hotkeys",
       {{"Save Oldest State"}, {"Undo Load State", "F12"}, {"Undo Save State", "@(Shift+F12)"},
        {"Save State"}, {"Load State"}, {"Increase Selected State Slot"},
        {"Decrease Selected State Slot"}}},
      {"GBA Core",
       {{"Load ROM", "@(`Ctrl`+`Shift`+`O`)"}, {"Unload ROM", "@(`Ctrl`+`Shift`+`W`)"},
        {"Reset", "@(`Ctrl`+`Shift`+`R`)"}}},
      {"GBA Volume",
       {{"Volume Down", "`SUBTRACT`"}, {"Volume Up", "`ADD`"}, {"Volume Toggle Mute", "`M`"}}},
      {"GBA Window Size",
       {{"1x", "`NUMPAD1`"}, {"2x", "`NUMPAD2`"}, {"3x", "`NUMPAD3`"}, {"4x", "`NUMPAD4`"}}},
      {"USB Emulation Devices",
       {Hotkey{"Show Skylanders Portal", "@(Ctrl+P)"}, Hotkey{"Show Infinity Base", "@(Ctrl+I)"}}},
  };
  // clang-format on
}

InputConfig s_config("Hotkeys", "Hotkeys", "Hotkeys", "Hotkeys");
}  // namespace

void HotkeyController::Initialize()
{
  s_config.Initialize<HotkeyController>(1);
}

void HotkeyController::Shutdown()
{
  s_config.Shutdown();
}

InputConfig* HotkeyController::GetInputConfig()
{
  return &s_config;
}

// The index is not used; the controls are the same whatever it is.
HotkeyController::HotkeyController(int)
{
  for (const HotkeyGroup& definition : ListHotkeys())
  {
    auto& group = AddGroup<ControllerEmu::Buttons>(definition.name);
    for (const Hotkey& hotkey : definition.hotkeys)
      group.AddInputNamed(ControllerEmu::Translatability::Translate, hotkey.name);
  }
}

void HotkeyController::LoadDefaults(const ControllerInterface& host)
{
  // The base class goes first, so that nothing it sets can replace the expressions below.
  EmulatedController::LoadDefaults(host);
  // Runs on from group to group and never starts over, as SetHotkeyExpression expects.
  std::size_t number = 0;
  for (const HotkeyGroup& group : ListHotkeys())
  {
    for (const Hotkey& hotkey : group.hotkeys)
      SetHotkeyExpression(number++, hotkey.default_expression);
  }
}

// Takes off the size of each group until the number falls inside one. Number 15 is past the 14
// controls of "General", which leaves 1, and that is "Volume Up" in "Volume". A number beyond the
// last hotkey changes nothing.
void HotkeyController::SetHotkeyExpression(std::size_t number, std::string expression)
{
  // Held over both the search and the change, so the expression is replaced under the state lock.
  const auto lock = GetStateLock();
  for (const auto& group : GetGroups())
  {
    if (number < group->GetControls().size())
      return group->SetControlExpression(number, std::move(expression));
    number -= group->GetControls().size();
  }
}
