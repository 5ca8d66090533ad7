/*
 * Sets the sizes, colours and fonts of the current Dear ImGui context, and leaves in g_look what
 * the widgets read later. ApplyLook styles the context first, then picks a regular and a bold font
 * from the font files present, and fills g_look last. Until it has run, g_look holds a scale of 1
 * and null fonts, so Scaled returns its units unchanged.
 */
#include "launcher/UI/Style.h"

#include <span>
#include <utility>

#include "Common/FileUtil.h"
#include "launcher/Theme.h"

namespace Launcher
{
Look g_look;

namespace
{
constexpr float FONT_SIZE = 18;

constexpr const char* REGULAR_FONTS[] = {
    "C:\\Windows\\Fonts\\segoeui.ttf",
    "C:\\Windows\\Fonts\\tahoma.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
constexpr const char* BOLD_FONTS[] = {
    "C:\\Windows\\Fonts\\segoeuib.ttf",
    "C:\\Windows\\Fonts\\tahomabd.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
};

// Colours missing from this table keep their value from the dark preset. The window and scrollbar
// backgrounds have an alpha of 0, so whatever is drawn beneath them stays visible.
constexpr std::pair<ImGuiCol, ImVec4> COLORS[] = {
    {ImGuiCol_Text, {0.93f, 0.96f, 0.98f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.62f, 0.62f, 0.66f, 1.0f}},
    {ImGuiCol_WindowBg, {0, 0, 0, 0}},
    {ImGuiCol_ChildBg, {0.035f, 0.04f, 0.055f, 0.88f}},
    {ImGuiCol_PopupBg, {0.04f, 0.045f, 0.06f, 0.98f}},
    {ImGuiCol_Border, {0.95f, 0.82f, 0.2f, 0.18f}},
    {ImGuiCol_FrameBg, {0.09f, 0.08f, 0.11f, 0.92f}},
    {ImGuiCol_FrameBgHovered, {0.16f, 0.1f, 0.12f, 0.95f}},
    {ImGuiCol_FrameBgActive, {0.22f, 0.12f, 0.14f, 0.98f}},
    {ImGuiCol_ScrollbarBg, {0, 0, 0, 0}},
    {ImGuiCol_ScrollbarGrab, {0.35f, 0.2f, 0.2f, 0.8f}},
    {ImGuiCol_CheckMark, {0.98f, 0.85f, 0.15f, 1.0f}},
    {ImGuiCol_SliderGrab, {0.97f, 0.84f, 0.18f, 1.0f}},
    {ImGuiCol_SliderGrabActive, {1.0f, 0.9f, 0.3f, 1.0f}},
    {ImGuiCol_Button, {0.12f, 0.09f, 0.12f, 0.95f}},
    {ImGuiCol_ButtonHovered, {0.22f, 0.12f, 0.14f, 1.0f}},
    {ImGuiCol_ButtonActive, {0.3f, 0.15f, 0.16f, 1.0f}},
    {ImGuiCol_Header, {0.24f, 0.1f, 0.12f, 1.0f}},
    {ImGuiCol_HeaderHovered, {0.3f, 0.12f, 0.14f, 1.0f}},
    {ImGuiCol_HeaderActive, {0.36f, 0.15f, 0.16f, 1.0f}},
    {ImGuiCol_Separator, {0.95f, 0.82f, 0.2f, 0.22f}},
};

// The order of the paths is the order of preference. Null when no file exists or none of them
// loads.
ImFont* LoadFirstFont(std::span<const char* const> paths)
{
  for (const char* path : paths)
  {
    if (!File::IsFile(path))
      continue;
    ImFontConfig config;
    // A file that exists but is no usable font then yields null without an error from Dear ImGui,
    // and the loop moves on to the next path.
    config.Flags = ImFontFlags_NoLoadError;
    if (ImFont* font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path, FONT_SIZE, &config))
      return font;
  }
  return nullptr;
}

void ApplyStyle(float scale)
{
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = {0, 0};
  style.WindowRounding = 0;
  style.ChildRounding = 14;
  style.PopupRounding = 10;
  style.FramePadding = {14, 9};
  style.FrameRounding = 8;
  style.ItemSpacing = {10, 10};
  style.ItemInnerSpacing = {8, 6};
  style.ScrollbarRounding = 8;
  style.GrabRounding = 8;
  for (const auto& [index, color] : COLORS)
    style.Colors[index] = color;

  // This multiplies the sizes that the style already holds, so it has to follow the assignments:
  // at a scale of 1.5, the ChildRounding of 14 becomes 21.
  style.ScaleAllSizes(scale);
  // Text is scaled here, which is why FONT_SIZE and the sizes given to ScopedBoldFont stay in
  // logical units.
  style.FontScaleDpi = scale;
}
}  // namespace

void ApplyLook(const LauncherTheme& theme, float scale)
{
  ApplyStyle(scale);

  ImFont* regular = LoadFirstFont(REGULAR_FONTS);
  if (!regular)
    regular = ImGui::GetIO().Fonts->AddFontDefault();
  ImFont* const bold = LoadFirstFont(BOLD_FONTS);
  ImGui::GetIO().FontDefault = regular;

  const auto [red, green, blue, alpha] = theme.accent;
  // Without a bold file the regular font stands in, so bold_font is not null once this has run.
  g_look = {scale, regular, bold ? bold : regular, {red, green, blue, alpha}};
}
}  // namespace Launcher
