/*
 * Keeps a list of timed messages and draws them as a column of small Dear ImGui windows. The
 * messages live in s_messages under s_mutex; the public functions take the lock, and the helpers
 * that touch the list expect it to be held. Adding and clearing free no texture: a message that
 * has one is at most marked as dismissed, and DrawMessages removes it later on the drawing thread.
 * DrawMessages needs an open Dear ImGui frame.
 */
#include "VideoCommon/UI/OnScreenDisplay.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "Common/Timer.h"
#include "Core/Config/InterfaceSettings.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Gfx/Color.h"

namespace OSD
{
namespace
{
constexpr float MARGIN = 10.0f;
constexpr float SPACING = 4.0f;
constexpr u32 FADE_MS = 1000;
// How long past its end a message waits for a chance to be seen.
constexpr s64 GRACE_MS = 5000;

constexpr ImGuiWindowFlags WINDOW_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;

struct Message
{
  s64 GetTimeLeft() const { return s64{duration_ms} - s64(Common::Timer::NowMs() - start_ms); }
  // A message of 2000 ms is over after 2000 ms if it has been drawn, but after 7000 ms if it has
  // not. One that is first seen in between shows for a single frame, since its limit then becomes
  // 0.
  bool IsOver() const { return dismissed || GetTimeLeft() <= (ever_drawn ? 0 : -GRACE_MS); }

  std::string text;
  u64 start_ms;
  u32 duration_ms;
  u32 color;
  // Null without an icon, and also after its texture could not be created.
  const Icon* icon;
  bool ever_drawn = false;
  bool dismissed = false;
  std::unique_ptr<AbstractTexture> icon_texture;
};

std::mutex s_mutex;
// Sorted by type. Messages of one type keep the order in which they were added, so a new untyped
// one lands at the bottom.
std::multimap<MessageType, Message> s_messages;

// Keeps the list short when nothing draws. A texture is for the drawing thread to destroy.
void DropFinishedMessagesWithoutTexture()
{
  std::erase_if(s_messages, [](const auto& entry) {
    return entry.second.IsOver() && !entry.second.icon_texture;
  });
}

void CreateIconTexture(Message& message)
{
  const Icon& icon = *message.icon;
  message.icon_texture = g_gfx->CreateTexture({.width = icon.width, .height = icon.height});
  // Forgetting the icon after a failure keeps DrawContents from trying again in every frame.
  if (message.icon_texture)
    message.icon_texture->Load(0, icon.width, icon.height, icon.width, icon.pixels);
  else
    message.icon = nullptr;
}

float GetOpacity(const Message& message)
{
  // In its grace period a message has no time left, and the formula below would make it invisible.
  if (!message.ever_drawn)
    return 1.0f;
  // The lower bound prevents a division by zero for a duration of 0. A message of 2000 ms with 250
  // ms left gets 0.25, while one of 500 ms fades over its whole life.
  const u32 fade_ms = std::clamp(message.duration_ms, 1u, FADE_MS);
  return std::clamp(float(message.GetTimeLeft()) / float(fade_ms), 0.0f, 1.0f);
}

void DrawContents(Message& message)
{
  if (message.icon && !message.icon_texture)
    CreateIconTexture(message);

  if (const AbstractTexture* texture = message.icon_texture.get())
  {
    // Dear ImGui keeps only the address, so the texture must not be released before this frame has
    // been drawn.
    ImGui::Image(reinterpret_cast<ImTextureID>(texture),
                 {float(texture->GetWidth()), float(texture->GetHeight())});
    ImGui::SameLine();
  }

  if (!message.text.empty())
  {
    const auto [red, green, blue, alpha] = UnpackARGB(message.color);
    // The text is an argument and not the format, so a percent sign in it is harmless.
    ImGui::TextColored({red, green, blue, alpha}, "%s", message.text.c_str());
  }
}

// Returns the height that the message takes up.
float DrawMessage(int index, Message& message, ImVec2 position)
{
  ImGui::SetNextWindowPos(position);
  // The window may have held a longer message before.
  ImGui::SetNextWindowSize({0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, GetOpacity(message));

  float height = 0.0f;
  // A window that sizes itself stays hidden in the frame in which it appears, while it measures.
  bool is_seen = false;
  if (ImGui::Begin(fmt::format("osd_{}", index).c_str(), nullptr, WINDOW_FLAGS))
  {
    DrawContents(message);
    height = ImGui::GetWindowHeight() + SPACING * ImGui::GetIO().DisplayFramebufferScale.y;
    is_seen = !ImGui::GetCurrentWindow()->Hidden;
  }
  // End is due even when Begin returns false.
  ImGui::End();
  ImGui::PopStyleVar();

  message.ever_drawn = message.ever_drawn || is_seen;
  return height;
}

void Append(MessageType type, std::string text, u32 duration_ms, u32 color, const Icon* icon)
{
  DropFinishedMessagesWithoutTexture();
  s_messages.emplace(type,
                     Message{std::move(text), Common::Timer::NowMs(), duration_ms, color, icon});
}
}  // namespace

void AddMessage(std::string text, u32 duration_ms, u32 color, const Icon* icon)
{
  std::lock_guard lock(s_mutex);
  Append(MessageType::Untyped, std::move(text), duration_ms, color, icon);
}

void AddTypedMessage(MessageType type, std::string text, u32 duration_ms, u32 color,
                     const Icon* icon)
{
  std::lock_guard lock(s_mutex);
  // Has to come before Append, or the new message would be dismissed along with the old ones.
  for (auto [it, end] = s_messages.equal_range(type); it != end; ++it)
    it->second.dismissed = true;
  Append(type, std::move(text), duration_ms, color, icon);
}

void ClearMessages()
{
  std::lock_guard lock(s_mutex);
  for (auto& [type, message] : s_messages)
    message.dismissed = true;
  DropFinishedMessagesWithoutTexture();
}

std::vector<std::string> GetMessageTexts()
{
  std::lock_guard lock(s_mutex);
  std::vector<std::string> texts;
  for (const auto& [type, message] : s_messages)
  {
    if (!message.IsOver())
      texts.push_back(message.text);
  }
  return texts;
}

void DrawMessages()
{
  const bool is_enabled = GetSetting(Config::Interface::OnScreenDisplayMessages);
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;

  std::lock_guard lock(s_mutex);
  // Runs even with messages switched off, so that the list does not grow and the textures of
  // finished messages are freed.
  std::erase_if(s_messages, [](const auto& entry) { return entry.second.IsOver(); });
  if (!is_enabled)
    return;

  ImVec2 position = {MARGIN * scale.x, MARGIN * scale.y};
  int index = 0;
  for (auto& [type, message] : s_messages)
    position.y += DrawMessage(index++, message, position);
}

void ReleaseIconTextures()
{
  std::lock_guard lock(s_mutex);
  for (auto& [type, message] : s_messages)
    message.icon_texture.reset();
}
}  // namespace OSD
