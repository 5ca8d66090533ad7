// The pieces that every screen is made of.

#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "launcher/UI/Style.h"

namespace Launcher
{
using Contents = std::function<void()>;

// Overrides style colours while it lives.
class ScopedColors
{
public:
  ScopedColors(std::initializer_list<std::pair<ImGuiCol, ImVec4>> colors);
  ScopedColors(const ScopedColors&) = delete;
  ScopedColors& operator=(const ScopedColors&) = delete;
  ~ScopedColors() { ImGui::PopStyleColor(m_count); }

private:
  int m_count;
};

class ScopedBoldFont
{
public:
  explicit ScopedBoldFont(float size) { ImGui::PushFont(g_look.bold_font, size); }
  ScopedBoldFont(const ScopedBoldFont&) = delete;
  ScopedBoldFont& operator=(const ScopedBoldFont&) = delete;
  ~ScopedBoldFont() { ImGui::PopFont(); }
};

// A titled panel. It grows beyond its height when a long text needs the room.
void Card(const char* id, const char* title, float height, const Contents& contents);
void SideBySide(const char* id, const Contents& left, const Contents& right);

// All three wrap.
void Text(const std::string& text);
void Note(const std::string& text);
// Draws nothing for an empty text.
void ErrorText(const std::string& text);

void Heading(const std::string& text, float size,
             ImVec4 color = ImGui::GetStyleColorVec4(ImGuiCol_Text));

// As wide as there is room.
bool WideButton(const char* label, float height);

// A combo box under its caption. Returns the item that has just been picked.
std::optional<int> Choice(const char* caption, const char* id,
                          const std::vector<std::string>& items, int current,
                          const std::string& preview);
std::optional<int> Choice(const char* caption, const char* id,
                          const std::vector<std::string>& items, int current);

void TextField(const char* caption, const char* id, std::span<char> buffer);
}  // namespace Launcher
