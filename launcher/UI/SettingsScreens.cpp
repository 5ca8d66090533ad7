// The four screens that edit config.ini. Every control but those for netplay saves at once.

#include <algorithm>

#include <SDL3/SDL_clipboard.h>
#include <fmt/core.h>

#include "UICommon/GraphicsBackends.h"
#include "launcher/UI/Screens.h"
#include "launcher/UI/Widgets.h"

namespace Launcher
{
namespace
{
using Settings = FrontendSettings;
using State = LauncherUiState;

// Pairs the text shown in a list with the value that is stored when it is picked.
template <typename T>
struct Option
{
  std::string label;
  T value;
};

const std::vector<Option<std::string>>& GraphicsBackendChoices()
{
  // Built on the first call and kept, so later frames reuse the list and the returned reference
  // stays valid.
  static const std::vector<Option<std::string>> choices = [] {
    std::vector<Option<std::string>> list;
    for (const GraphicsBackendName& backend : GetPlayerGraphicsBackends())
      list.push_back({std::string(backend.label), std::string(backend.setting)});
    return list;
  }();
  return choices;
}

constexpr size_t LOG_LINES_COPIED = 40;

// The first text is the entry in the layout list, the second completes the "Detected:" note, and
// the third explains the buttons.
struct LayoutTexts
{
  const char* choice;
  const char* family;
  const char* mapping;
};

// Shared by the automatic and the standard layout, so the automatic one has a mapping to show even
// when no controller is detected.
constexpr const char* STANDARD_MAPPING =
    "A/Cross = A, B/Circle = B, X/Square = X, Y/Triangle = Y, RB/R1 = Z, Start/Options = Start. "
    "D-pad = menu; LB/L1 + D-pad = taunt.";

// In the order of ControllerLayout.
constexpr std::array LAYOUTS = {
    LayoutTexts{"Auto-detect (recommended)", "Auto", STANDARD_MAPPING},
    LayoutTexts{"Xbox / PlayStation (standard)", "Xbox / PlayStation", STANDARD_MAPPING},
    LayoutTexts{"Nintendo (A/B swap)", "Nintendo (A/B swap)",
                "B = A, A = B, Y = X, X = Y, R = Z, + = Start. D-pad = menu; L + D-pad = taunt."},
    LayoutTexts{
        "Keyboard (WASD)", "Keyboard",
        "Enter = A, Backspace = B, X = X, Y = Y, Left Shift = Z, Space = Start. WASD = main "
        "stick, IJKL = C-stick, Q/E = L/R, arrow keys = D-pad."},
};

// The checkbox works on a copy, and only a click passes the new value to ChangeSetting, so the
// field is never written behind its back. The member pointer lets one function serve every bool
// setting.
void Switch(State& state, const char* label, bool Settings::*field)
{
  if (bool value = state.settings.*field; ImGui::Checkbox(label, &value))
    state.ChangeSetting(field, value);
}

// Offers the options by label and stores the value that belongs to the one picked. Labels are
// built in the order of the options, so the picked index fits both lists.
template <typename T>
void SettingChoice(State& state, const char* caption, const char* id, T Settings::*field,
                   const std::vector<Option<T>>& options)
{
  std::vector<std::string> labels;
  // Stays 0 if no option has the stored value, so the first entry is passed as the current one.
  // The setting itself keeps its value until the player picks something.
  int current = 0;
  for (const Option<T>& option : options)
  {
    // The label isn't added yet, so the size of the list is this option's own index.
    if (option.value == state.settings.*field)
      current = int(labels.size());
    labels.push_back(option.label);
  }
  if (const std::optional<int> picked = Choice(caption, id, labels, current))
    state.ChangeSetting(field, options[*picked].value);
}

Contents SettingsCard(const View& view, const char* id, const char* title, float height,
                      void (*draw)(State&))
{
  // Draws nothing yet but returns a closure for SideBySide or Stack to run. The other parameters
  // are copied because they are gone by then; view is held by reference and must outlive the
  // closure.
  return [=, &view] { Card(id, title, height, [&] { draw(view.state); }); };
}

void Stack(std::initializer_list<Contents> rows)
{
  for (const Contents& row : rows)
  {
    // Comparing addresses singles out the first row, so spacing falls only between rows and a
    // single card gets none. This relies on the loop taking the rows by reference.
    if (&row != rows.begin())
      ImGui::Spacing();
    row();
  }
}

void DrawDisplay(State& state)
{
  std::vector<Option<std::string>> resolutions;
  // The setting holds the resolution's text itself, so label and value are the same.
  for (const InternalResolution& resolution : ListInternalResolutions())
    resolutions.push_back({resolution.text, resolution.text});

  SettingChoice(state, "Graphics backend", "##graphics_backend", &Settings::backend,
                GraphicsBackendChoices());
  SettingChoice(state, "Internal resolution (EFB upscale)", "##resolution", &Settings::resolution,
                resolutions);
  Switch(state, "Start in fullscreen", &Settings::fullscreen);
  Switch(state, "VSync", &Settings::vsync);
}

void DrawImageQuality(State& state)
{
  // The value is the number of samples, so "4x" stores 4.
  SettingChoice<int>(state, "Anti-aliasing (MSAA)", "##msaa", &Settings::msaa,
                     {{"Off (1x)", 1}, {"2x", 2}, {"4x", 4}, {"8x", 8}});
  Switch(state, "SSAA (supersampling)", &Settings::ssaa);
  // Here the value is a power of two and not the factor: "8x" stores 3, as 2 to the power 3 is 8,
  // and "1x" stores 0.
  SettingChoice<int>(state, "Anisotropic filtering", "##anisotropy", &Settings::anisotropy,
                     {{"1x", 0}, {"2x", 1}, {"4x", 2}, {"8x", 3}, {"16x", 4}});
}

void DrawFraming(State& state)
{
  // The stored number equals the entry's place in the list, but it is the number that is saved, so
  // reordering the entries is harmless and renumbering them is not.
  SettingChoice<int>(
      state, "Aspect ratio", "##aspect", &Settings::aspect,
      {{"Auto (game native)", 0}, {"16:9 widescreen", 1}, {"4:3 standard", 2}, {"Stretch", 3}});
  Switch(state, "Widescreen hack (stretch 3D)", &Settings::widescreen_hack);
}

void DrawCompatibility(State& state)
{
  Switch(state, "2D compatibility (EFB access)", &Settings::efb_access);
  Text("Required for the legal, title and menu screens. Accurate EFB reads cost nothing in 3D.");
  Switch(state, "Graphics mods", &Settings::enable_mods);
  Text("The mods in Load/GraphicMods of the user directory that the game's group file enables.");
}

// The parameter is unused, but SettingsCard takes only functions with this signature.
void DrawFrameRate(State&)
{
  Note("59.94 FPS");
  Text("The game runs at the console's native 59.94 Hz. Frame-rate uncapping is disabled so timing "
       "and physics stay at the original speed.");
}

void DrawCore(State& state)
{
  SettingChoice<std::string>(
      state, "Game core", "##core", &Settings::cpu_core,
      {{"Static recomp (recommended)", "static"}, {"JIT (fallback)", "jit"}});
  Text("Static runs the shipped Clang module and holds 59.94 fps in the tested match. JIT is a "
       "fallback that ignores the module.");
  Switch(state, "Cheats (Action Replay and Gecko codes)", &Settings::enable_cheats);
  Text("The codes of GameSettings/GQZE4K.ini in the user directory.");
}

void DrawDiagnostics(State& state)
{
  Switch(state, "Show FPS in the window title", &Settings::show_fps_in_title);
  if (WideButton("Open logs", 28))
    ShowFolder(state.folders.Logs());
  // SDL makes its own copy of the text, so the temporary string has to last only for the call.
  if (WideButton("Copy log tail", 28))
    SDL_SetClipboardText(ReadLogTail(state.folders.RunnerLog(), LOG_LINES_COPIED).c_str());

  Note("Runner: BrassvaleRecompRunner");
  // An imported game decides the module's name; before an import the theme's disc ID stands in, so
  // the line is never without one.
  Note("Module: " +
       GetModuleFileName(state.game_info ? state.game_info->disc_id : state.theme.disc_id));
  if (state.video_line.empty())
    Note("No [video] line yet.");
  else
    Text(state.video_line);
}

// Only reports; nothing on this card can be changed. The audio line comes from the settings, the
// others from the host information.
void DrawHost(State& state)
{
  const HostInfo& host = state.host;
  Note(fmt::format("Shader cache: {}",
                   host.shader_cache_ready ? "Cache\\Shaders ready" : "missing"));
  Note(fmt::format("Priority: {}", host.high_priority ? "High" : "normal"));
  Note(fmt::format("Affinity: {}", host.affinity_text));
  Note(fmt::format("DSP ROM: {}", host.dsp_rom_present ? "OK" : "missing"));
  Note(fmt::format("DSP coef: {}", host.dsp_coef_present ? "OK" : "missing"));
  Note(fmt::format("Audio: {}", state.settings.mute ? "muted" : "on"));
}

void DrawAudio(State& state)
{
  Switch(state, "Mute all audio", &Settings::mute);
  Text("Silences the game, movies and menu sounds. Takes effect the next time you press Play.");

  ImGui::Spacing();
  // Muting greys the slider out but leaves the stored volume alone, so it is back when the sound
  // is turned on again. EndDisabled must be reached on every path.
  ImGui::BeginDisabled(state.settings.mute);
  Note("Master volume");
  ImGui::SetNextItemWidth(-FLT_MIN);
  int volume = state.settings.volume;
  // AlwaysClamp holds typed numbers to the range as well, which a slider otherwise doesn't do. The
  // slider reports each change while it is dragged, so one drag can call ChangeSetting many times.
  if (ImGui::SliderInt("##volume", &volume, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    state.ChangeSetting(&Settings::volume, volume);
  ImGui::EndDisabled();
  Note("100% is the game's original mix level.");
}

void DrawDeviceChoice(State& state)
{
  const ControllerSelection& selection = state.controller_selection;
  std::vector<std::string> labels;
  for (const ControllerDevice& device : selection.devices)
    labels.push_back(device.label);

  // With no index the preview falls back on the selected device's name, so a device that has no
  // entry in the list is still named. Only an empty name reads as no controller.
  std::string preview =
      selection.selected_device.empty() ? "No controller detected" : selection.selected_device;
  // Labels follow the order of the devices, so the index fits both; a negative one means no entry
  // and must not be used to look one up.
  if (selection.selected_index >= 0)
    preview = labels[selection.selected_index];
  if (const auto picked =
          Choice("Active controller", "##controller", labels, selection.selected_index, preview))
    state.PickController(*picked);
}

// Returns the layout that the choice comes to.
ControllerLayout DrawLayoutChoice(State& state)
{
  // This refers to the live state, so whatever a pick below changes there is already seen by the
  // tests that follow.
  const ControllerSelection& selection = state.controller_selection;
  std::vector<std::string> labels;
  for (const LayoutTexts& layout : LAYOUTS)
    labels.push_back(layout.choice);
  // The place in LAYOUTS doubles as the enum's value, which is what makes both casts work. A new
  // layout has to take the same place in both.
  if (const std::optional<int> picked = Choice("Layout", "##layout", labels, int(selection.layout)))
    state.PickControllerLayout(ControllerLayout(*picked));

  // A layout chosen by hand is returned as it is, and so is Auto when there is no device. Only
  // Auto with a named device goes on to work out the family from that name.
  if (selection.layout != ControllerLayout::Auto || selection.selected_device.empty())
    return selection.layout;
  const ControllerLayout family = ClassifyGamepadName(selection.selected_device);
  Note(fmt::format("Detected: {}", LAYOUTS[size_t(family)].family));
  return family;
}

void DrawController(State& state)
{
  const ControllerSelection& selection = state.controller_selection;
  DrawDeviceChoice(state);
  ImGui::Spacing();
  const ControllerLayout family = DrawLayoutChoice(state);

  // A negative index means that nothing is selected. The disabled button can't be pressed, so
  // ApplyControllerSelection never gets such an index from here.
  ImGui::BeginDisabled(selection.selected_index < 0);
  if (WideButton("Use this controller", 34))
    state.ApplyControllerSelection(selection.selected_index);
  ImGui::EndDisabled();

  Note(selection.info);
  ImGui::Separator();
  Note("Mapping");
  // Shows the mapping of the detected family, so with Auto and a Nintendo pad the text is the one
  // for swapped buttons.
  Text(LAYOUTS[size_t(family)].mapping);
  Note("Profile: " + GetControllerProfilePath(state.folders.user));
}

// The widgets write straight into state.netplay without going through ChangeSetting.
void DrawNetplay(State& state)
{
  NetplayFields& fields = state.netplay;
  TextField("Nickname", "##nickname", fields.nickname_text);
  TextField("Host / IP", "##host", fields.host_text);

  Note("UDP port");
  ImGui::SetNextItemWidth(Scaled(160));
  ImGui::InputInt("##port", &fields.port, 1, 100);
  // InputInt has no limits of its own, so the number is brought into range right after it in each
  // frame: 0 becomes 1 and 70000 becomes 65535.
  fields.port = std::clamp(fields.port, 1, 65535);

  ImGui::Checkbox("Automatic input buffer", &fields.auto_buffer);
  // The slider is hidden while the buffer is automatic, but its value is kept and shows again when
  // the box is cleared.
  if (!fields.auto_buffer)
  {
    ImGui::SetNextItemWidth(Scaled(180));
    ImGui::SliderInt("##buffer", &fields.buffer_value, 1, Settings::MAX_BUFFER, "%d");
  }
  Note("Both players need the same game revision and release.");
}
}  // namespace

void DrawGraphicsScreen(const View& view)
{
  // Both cards of a row get the same height, so that the next row starts level.
  SideBySide("##gfx_row1", SettingsCard(view, "##display_card", "DISPLAY", 356, DrawDisplay),
             SettingsCard(view, "##quality_card", "IMAGE QUALITY", 356, DrawImageQuality));
  ImGui::Spacing();
  SideBySide("##gfx_row2", SettingsCard(view, "##aspect_card", "FRAMING", 214, DrawFraming),
             SettingsCard(view, "##compat_card", "COMPATIBILITY", 214, DrawCompatibility));
}

void DrawPerformanceScreen(const View& view)
{
  // The closures are temporaries that live until Stack returns, and Stack runs them all before
  // that, so the view they refer to is still there.
  Stack({SettingsCard(view, "##fps_card", "FRAME RATE", 132, DrawFrameRate),
         SettingsCard(view, "##core_card", "CPU CORE", 262, DrawCore),
         SettingsCard(view, "##diag_card", "DIAGNOSTICS", 280, DrawDiagnostics),
         SettingsCard(view, "##host_card", "HOST", 220, DrawHost)});
}

void DrawAudioScreen(const View& view)
{
  Stack({SettingsCard(view, "##audio_card", "AUDIO", 272, DrawAudio)});
}

void DrawControllerScreen(const View& view)
{
  // Gives the controller card first and netplay below it, each as wide as the screen allows, since
  // Stack places one card to a row.
  Stack({SettingsCard(view, "##pad_card", "CONTROLLER", 430, DrawController),
         SettingsCard(view, "##netplay_card", "NETPLAY", 372, DrawNetplay)});
}
}  // namespace Launcher
