// Where the player brings the game in, starts it, and looks after its saves.

#include <algorithm>

#include <fmt/core.h>

#include "launcher/UI/Screens.h"
#include "launcher/UI/Widgets.h"

namespace Launcher
{
namespace
{
constexpr ImVec4 TEXT_ON_GOLD{0.06f, 0.08f, 0.1f, 1.0f};

// A negative amount darkens. Each channel is clamped and alpha is forced to 1: the default accent
// 0.98, 0.85, 0.2 with 0.08 gives 1, 0.93, 0.28.
ImVec4 Brightened(ImVec4 color, float amount)
{
  const auto channel = [amount](float value) { return std::clamp(value + amount, 0.0f, 1.0f); };
  return {channel(color.x), channel(color.y), channel(color.z), 1};
}

void DrawImportControls(const View& view)
{
  LauncherUiState& state = view.state;
  // While an import runs, the bar takes the place of both buttons, so a second one can't be
  // started from here.
  if (const ExtractionState& extraction = state.extraction; extraction.busy)
  {
    const ScopedColors colors{{ImGuiCol_PlotHistogram, g_look.accent}};
    // Divided as floats, since whole numbers would give 0 until the end; 30 of 120 entries gives
    // 0.25.
    const float fraction = float(extraction.entries_done) / float(extraction.entries_total);
    // A width of -FLT_MIN fills the line, and the empty text suppresses the percentage that a null
    // one would show.
    ImGui::ProgressBar(std::min(fraction, 1.0f), {-FLT_MIN, Scaled(20)}, "");
    return;
  }

  if (WideButton("Browse for ISO / WBFS / RVZ", 36))
    state.dialogs.AskForDiscImage(view.window);

  // Set after the browse button, so only the extract button is gold.
  const ScopedColors colors{{ImGuiCol_Button, {0.98f, 0.82f, 0.12f, 1.0f}},
                            {ImGuiCol_ButtonHovered, {1.0f, 0.9f, 0.35f, 1.0f}},
                            {ImGuiCol_ButtonActive, {0.88f, 0.72f, 0.02f, 1.0f}},
                            {ImGuiCol_Text, TEXT_ON_GOLD}};
  // The test for an image comes first, so the button isn't even drawn until one is chosen.
  if (state.disc_image && WideButton("Extract and play", 36))
    state.StartImport();
}

void DrawGame(const View& view)
{
  LauncherUiState& state = view.state;
  // Tests as false when there is no game, so its title and disc ID are read only behind that test.
  const GameRootResult& game = state.game_info;
  Heading(game ? game->title : "No extracted game yet", 20);
  Note(game ? fmt::format("Disc ID {}  |  retail DOL verified", game->disc_id)
            : "Import your own GameCube disc below.");

  ImGui::Spacing();
  Note("Extracted game folder");
  if (state.game_folder.empty())
    Note("(none)");
  else
    Text(state.game_folder);
  if (WideButton("Browse for extracted game folder", 36))
    state.dialogs.AskForGameFolder(view.window);

  ImGui::Spacing();
  Note("Disc image");
  if (state.disc_image)
    Text(FileNameOf(*state.disc_image));
  else
    Note("No ISO, WBFS or RVZ selected");
  DrawImportControls(view);
}

// True in the frame in which it is pressed. Hover and active colours are derived from the accent,
// so a theme has to set just the one.
bool PlayButton()
{
  const ScopedBoldFont font(28);
  const ScopedColors colors{{ImGuiCol_Button, g_look.accent},
                            {ImGuiCol_ButtonHovered, Brightened(g_look.accent, 0.08f)},
                            {ImGuiCol_ButtonActive, Brightened(g_look.accent, -0.1f)},
                            {ImGuiCol_Text, TEXT_ON_GOLD}};
  return WideButton("PLAY", 70);
}

void DrawSaveStateChoice(LauncherUiState& state)
{
  if (state.save_states.empty())
    return Note("Savestates appear here after the game writes one.");

  std::vector<std::string> items = {"Normal boot"};
  // The list already holds "Normal boot", so its size is 1 for the first file alone, and only that
  // one passes true.
  for (const SaveStateFile& file : state.save_states)
    items.push_back(SaveStateLabel(file, items.size() == 1));
  // Item 0 stands for a normal boot and is stored as index -1, hence the shift by one each way:
  // picking item 3 stores 2.
  if (const auto picked =
          Choice("Start from savestate", "##launch_savestate", items, state.save_state_index + 1))
    state.save_state_index = *picked - 1;
  Note("Solo play only.");
}

void DrawLaunch(LauncherUiState& state)
{
  if (PlayButton())
    state.RequestLaunch(LauncherMode::Solo);

  const auto netplay_button = [&](const char* label, LauncherMode mode) {
    // The label and the mode are captured by value, because this lambda is run after the call that
    // made it has returned.
    return [&state, label, mode] {
      if (WideButton(label, 32))
        state.RequestLaunch(mode);
    };
  };
  ImGui::Spacing();
  SideBySide("##netplay_row", netplay_button("Host netplay", LauncherMode::HostNetplay),
             netplay_button("Join netplay", LauncherMode::JoinNetplay));

  ImGui::Spacing();
  DrawSaveStateChoice(state);
  ImGui::Spacing();
  // A normal boot has index -1, so nothing can be deleted while it is chosen.
  if (state.save_state_index >= 0 && WideButton("Delete selected state", 28))
    state.DeleteSelectedSaveState();
  if (WideButton("Open state folder", 28))
    ShowFolder(state.folders.SaveStates());
  Note("Press F1 in game to save a state.");
}

void DrawStatus(LauncherUiState& state)
{
  Text("Controller: " + state.controller_selection.info);
  {
    // The strings are tested and drawn under the lock, so a writer that takes the same mutex can't
    // change them in between. The inner block releases it before the remaining lines are drawn.
    const std::lock_guard lock(state.extraction.mutex);
    if (!state.extraction.message.empty())
      Text(state.extraction.message);
    ErrorText(state.extraction.error);
  }
  ErrorText(state.dialogs.Message());
  Note("Settings save automatically. The extracted game folder is reused between sessions.");
}

void DrawMemoryCard(const View& view)
{
  LauncherUiState& state = view.state;
  Note("Folder card");
  Text(state.folders.MemoryCard());
  if (WideButton("Create card", 30))
    state.CreateMemoryCard();
  if (WideButton("Back up card", 30))
    state.BackUpMemoryCard();
  // The picker for saves is an object of its own, apart from state.dialogs, which asks for the
  // disc image and the game folder.
  if (WideButton("Import .gci", 30))
    state.gci_dialog.AskForSave(view.window);
  if (WideButton("Open card folder", 30))
    ShowFolder(state.folders.MemoryCard());
  Note(state.card_status);
}

void DrawAbout(const LauncherTheme& theme)
{
  Note(fmt::format("{} v{}", theme.product, theme.version));
  Text("Static recompilation build. Updates are handled by Quorrel.");
}
}  // namespace

void DrawPlayScreen(const View& view)
{
  LauncherUiState& state = view.state;
  // The lambdas capture by reference, so they must have run by the time this function returns.
  // Equal heights make the two cards end level.
  SideBySide(
      "##play_row", [&] { Card("##game_card", "GAME", 500, [&] { DrawGame(view); }); },
      [&] { Card("##launch_card", "LAUNCH", 500, [&] { DrawLaunch(state); }); });
  ImGui::Spacing();
  Card("##status_card", "STATUS", 150, [&] { DrawStatus(state); });
  ImGui::Spacing();
  Card("##card_card", "MEMORY CARD", 300, [&] { DrawMemoryCard(view); });
  ImGui::Spacing();
  Card("##about_card", "ABOUT", 150, [&] { DrawAbout(state.theme); });
}
}  // namespace Launcher
