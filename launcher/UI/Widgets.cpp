/*
 * Thin wrappers around Dear ImGui calls, which draw a widget and report in the same frame what the
 * user did with it. Sizes come in as logical units and pass through Scaled, while font sizes are
 * left to the style's own scale. Text in another colour goes through ColoredText, which overrides
 * the text colour for a single call. Overrides sit on Dear ImGui's stacks, so each one is undone
 * before its function returns.
 */
#include "launcher/UI/Widgets.h"

#include <cfloat>

namespace Launcher
{
namespace
{
// Dear ImGui measures a negative width from the right edge, so the tiniest negative number reaches
// that edge. Zero would ask for the default width instead.
constexpr float FULL_WIDTH = -FLT_MIN;

void ColoredText(const std::string& text, ImVec4 color)
{
  const ScopedColors colors{{ImGuiCol_Text, color}};
  Text(text);
}
}  // namespace

// The number of pushed colours is kept, because the destructor must pop exactly as many.
ScopedColors::ScopedColors(std::initializer_list<std::pair<ImGuiCol, ImVec4>> colors)
    : m_count(int(colors.size()))
{
  for (const auto& [index, color] : colors)
    ImGui::PushStyleColor(index, color);
}

void Card(const char* id, const char* title, float height, const Contents& contents)
{
  const ScopedColors colors{{ImGuiCol_ChildBg, {0.035f, 0.04f, 0.055f, 0.84f}},
                            {ImGuiCol_Border, {0.95f, 0.82f, 0.2f, 0.16f}}};
  // Only the minimum height is fixed. Together with the automatic resizing, a card of height 100
  // stays at 100 units for short contents and grows for longer ones.
  ImGui::SetNextWindowSizeConstraints({0, Scaled(height)}, {FLT_MAX, FLT_MAX});
  const ImGuiChildFlags flags = ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY |
                                ImGuiChildFlags_AlwaysAutoResize | ImGuiChildFlags_NavFlattened;
  if (ImGui::BeginChild(id, {0, 0}, flags, ImGuiWindowFlags_NoScrollbar))
  {
    Heading(title, 15, g_look.accent);
    ImGui::Separator();
    ImGui::Spacing();
    contents();
  }
  // EndChild is due whatever BeginChild returned, unlike EndTable and EndCombo, which are called
  // only after a true result.
  ImGui::EndChild();
}

void SideBySide(const char* id, const Contents& left, const Contents& right)
{
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame))
    return;
  ImGui::TableNextColumn();
  left();
  ImGui::TableNextColumn();
  right();
  ImGui::EndTable();
}

void Text(const std::string& text)
{
  // The text is passed as an argument, so a percent sign in it is not read as a format.
  ImGui::TextWrapped("%s", text.c_str());
}

void Note(const std::string& text)
{
  ColoredText(text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
}

void ErrorText(const std::string& text)
{
  if (!text.empty())
    ColoredText(text, ERROR_COLOR);
}

void Heading(const std::string& text, float size, ImVec4 color)
{
  const ScopedBoldFont font(size);
  ColoredText(text, color);
}

bool WideButton(const char* label, float height)
{
  // The frame's padding would push the label of a low button off centre.
  ImGui::PushStyleVarY(ImGuiStyleVar_FramePadding, 0);
  const bool pressed = ImGui::Button(label, {FULL_WIDTH, Scaled(height)});
  ImGui::PopStyleVar();
  return pressed;
}

std::optional<int> Choice(const char* caption, const char* id,
                          const std::vector<std::string>& items, int current,
                          const std::string& preview)
{
  Note(caption);
  ImGui::SetNextItemWidth(FULL_WIDTH);
  if (!ImGui::BeginCombo(id, preview.c_str()))
    return std::nullopt;

  std::optional<int> picked;
  for (int i = 0; i < int(items.size()); ++i)
  {
    // The index serves as the ID, so two items with the same text remain separate entries.
    ImGui::PushID(i);
    if (ImGui::Selectable(items[i].c_str(), i == current))
      picked = i;
    if (i == current)
      ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
  return picked;
}

std::optional<int> Choice(const char* caption, const char* id,
                          const std::vector<std::string>& items, int current)
{
  // An index outside the list, such as -1 for no selection, makes at() throw. Such callers need
  // the overload that takes a preview.
  return Choice(caption, id, items, current, items.at(current));
}

void TextField(const char* caption, const char* id, std::span<char> buffer)
{
  Note(caption);
  ImGui::SetNextItemWidth(FULL_WIDTH);
  // The buffer is edited in place and stays null-terminated, so it holds at most size - 1 bytes of
  // text.
  ImGui::InputText(id, buffer.data(), buffer.size());
}
}  // namespace Launcher
