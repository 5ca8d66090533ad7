// What all screens share: the header, the sidebar and the status line.

#include "launcher/UI/Backdrop.h"
#include "launcher/UI/Screens.h"
#include "launcher/UI/Widgets.h"

namespace Launcher
{
namespace
{
struct Screen
{
  const char* name;
  void (*draw)(const View&);
};

// View::screen indexes this array, and the sidebar lists it in this order. PLAY has to stay first
// to be the opening screen, as View::screen starts at 0.
constexpr std::array SCREENS = {
    Screen{"PLAY", DrawPlayScreen},
    Screen{"GRAPHICS", DrawGraphicsScreen},
    Screen{"PERFORMANCE", DrawPerformanceScreen},
    Screen{"AUDIO", DrawAudioScreen},
    Screen{"CONTROLLER", DrawControllerScreen},
};

// These are unscaled units, so each use goes through Scaled. The sidebar ends at 232 and the
// content starts at 250, which leaves a gap of 18.
constexpr float MARGIN = 30;
constexpr float HEADER_HEIGHT = 108;
constexpr float BODY_TOP = 128;
constexpr float BODY_BOTTOM_MARGIN = 20;
constexpr float SIDEBAR_WIDTH = 232;
constexpr float CONTENT_LEFT = 250;
constexpr float ENTRY_HEIGHT = 42;

float BodyHeight()
{
  // Measures the current window, so it must be called while the root window is current. Its
  // callers use it in the arguments of BeginChild, which are evaluated before the child opens.
  return ImGui::GetWindowHeight() - Scaled(BODY_TOP + BODY_BOTTOM_MARGIN);
}

void DrawStatusPill(const LauncherUiState& state)
{
  const bool ready = state.game_info.has_value();
  const std::string text = ready ? state.theme.disc_id + "  |  READY" : "NO GAME IMPORTED";
  const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
  // The pill grows with its text, with 14 units to spare on either side, and is placed from the
  // right edge inwards.
  const ImVec2 size(text_size.x + Scaled(28), Scaled(32));
  const ImVec2 corner = ImGui::GetWindowPos() +
                        ImVec2(ImGui::GetWindowWidth() - Scaled(MARGIN) - size.x, Scaled(MARGIN));

  ImDrawList& list = *ImGui::GetWindowDrawList();
  // Rounding by half the height makes the ends semicircles.
  list.AddRectFilled(corner, corner + size,
                     ready ? IM_COL32(34, 120, 92, 190) : IM_COL32(120, 44, 52, 190), size.y / 2);
  list.AddRect(corner, corner + size,
               ready ? IM_COL32(120, 230, 180, 120) : IM_COL32(240, 120, 120, 120), size.y / 2, 0,
               Scaled(1));
  list.AddText(corner + (size - text_size) / 2, IM_COL32(235, 250, 245, 255), text.c_str());
}

void DrawHeader(const LauncherUiState& state)
{
  // Draw list calls take screen coordinates and so add the window's position; SetCursorPos below
  // is relative to the window and doesn't.
  const ImVec2 rule = ImGui::GetWindowPos() + Scaled(0, HEADER_HEIGHT);
  ImGui::GetWindowDrawList()->AddLine(rule, rule + ImVec2(ImGui::GetWindowWidth(), 0),
                                      ImColor(g_look.accent * ImVec4(1, 1, 1, 0.24f)),
                                      Scaled(1.5f));

  ImGui::SetCursorPos(Scaled(MARGIN, 20));
  Heading(state.theme.subtitle, 15, g_look.accent);
  ImGui::SetCursorPos(Scaled(MARGIN, 38));
  Heading(state.theme.product, 32);

  DrawStatusPill(state);
  constexpr const char* TAGLINE = "Static recompilation  |  PC";
  ImGui::SetCursorPos(
      {ImGui::GetWindowWidth() - Scaled(MARGIN) - ImGui::CalcTextSize(TAGLINE).x, Scaled(70)});
  Note(TAGLINE);
}

bool SidebarEntry(const char* name, bool selected)
{
  const ScopedBoldFont font(16);
  const ScopedColors colors{
      {ImGuiCol_Button,
       selected ? ImVec4(0.34f, 0.11f, 0.13f, 0.95f) : ImVec4(0.06f, 0.07f, 0.1f, 0.6f)},
      {ImGuiCol_ButtonHovered, {0.28f, 0.1f, 0.12f, 0.95f}},
      {ImGuiCol_Text, selected ? g_look.accent : ImVec4(0.86f, 0.87f, 0.9f, 1.0f)}};

  // Read before the button, which moves the cursor on. The accent stripe is drawn after it, so
  // that it lies on top of the button's fill.
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const bool pressed = WideButton(name, ENTRY_HEIGHT);
  if (selected)
  {
    ImGui::GetWindowDrawList()->AddRectFilled(corner, corner + Scaled(4, ENTRY_HEIGHT),
                                              ImColor(g_look.accent), Scaled(2));
  }
  return pressed;
}

void DrawSidebarContents(View& view)
{
  ImGui::Dummy(Scaled(0, 12));
  for (size_t i = 0; i < SCREENS.size(); ++i)
  {
    // DrawContent runs later in the same frame, so the chosen screen shows at once.
    if (SidebarEntry(SCREENS[i].name, i == view.screen))
      view.screen = i;
  }
  ImGui::Dummy(Scaled(0, 18));
  ImGui::Separator();
  ImGui::Dummy(Scaled(0, 14));
  Note("Your disc, your files.\nNo game data ships with this app.");

  // Placed from the window's bottom edge, so these two notes stay there whatever the entries above
  // take up.
  ImGui::SetCursorPosY(ImGui::GetWindowHeight() - Scaled(58));
  Note("v" + view.state.theme.version);
  ImGui::SetCursorPosY(ImGui::GetWindowHeight() - Scaled(38));
  Note(view.state.game_info ? "Game files verified" : "Import a disc to begin");
}

void DrawSidebar(View& view)
{
  ImGui::SetCursorPos(Scaled(0, BODY_TOP));
  // The padding must be pushed before BeginChild, which reads it when the child opens. A child
  // without a border ignores it unless AlwaysUseWindowPadding is set. NavFlattened lets keyboard
  // and gamepad navigation cross between the sidebar and the content.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, Scaled(24, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, Scaled(0, 8));
  if (ImGui::BeginChild("##sidebar", {Scaled(SIDEBAR_WIDTH), BodyHeight()},
                        ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                        ImGuiWindowFlags_NoScrollbar))
  {
    DrawSidebarContents(view);
  }
  // EndChild is due whatever BeginChild returned, and the count below must match the two styles
  // pushed.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

// The status line has its own room below the screen, so that it shows however far that is scrolled.
void DrawContent(const View& view)
{
  const std::string status = view.state.dialogs.Message();
  const float width = ImGui::GetWindowWidth() - Scaled(CONTENT_LEFT + MARGIN);
  // Measured with the content's width as the wrap width, so a long message gets room for all its
  // lines. The item spacing is the gap between the child and the text; an empty message takes no
  // room.
  const float status_height = status.empty()
                                  ? 0
                                  : ImGui::CalcTextSize(status.c_str(), nullptr, false, width).y +
                                        ImGui::GetStyle().ItemSpacing.y;

  // Each screen keeps its own scroll position.
  ImGui::PushID(int(view.screen));
  ImGui::SetCursorPos(Scaled(CONTENT_LEFT, BODY_TOP));
  if (ImGui::BeginChild("##content", {width, BodyHeight() - status_height},
                        ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground))
  {
    // Pushed after BeginChild, so it pads the child windows that the screen opens and not this
    // one.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, Scaled(20, 18));
    SCREENS[view.screen].draw(view);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopID();

  if (!status.empty())
  {
    ImGui::SetCursorPosX(Scaled(CONTENT_LEFT));
    ErrorText(status);
  }
}
}  // namespace

void DrawFrame(View& view)
{
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  // Begin reads the border size, so the style can be popped right after it and doesn't reach the
  // windows inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The window fills the whole viewport, so NoBringToFrontOnFocus is needed to keep a click on it
  // from raising it over other windows.
  ImGui::Begin("##launcher_root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus);
  ImGui::PopStyleVar();

  // Must come first, as the header is painted into the same draw list and would otherwise be
  // covered.
  DrawBackdrop(view.background);
  DrawHeader(view.state);
  DrawSidebar(view);
  DrawContent(view);
  ImGui::End();
}
}  // namespace Launcher
