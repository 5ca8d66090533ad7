// Short messages that any thread can put over the picture for a while.

#pragma once

#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace OSD
{
// Messages are drawn in this order, from the top.
enum class MessageType : s32
{
  NetPlayPing,
  NetPlayBuffer,
  Untyped,
};

// ARGB.
namespace Color
{
constexpr u32 CYAN = 0xFF00FFFF;
constexpr u32 RED = 0xFFFF0000;
constexpr u32 YELLOW = 0xFFFFFF30;
}  // namespace Color

// Milliseconds.
namespace Duration
{
constexpr u32 SHORT = 2000;
constexpr u32 NORMAL = 5000;
constexpr u32 LONG = 10000;
}  // namespace Duration

struct Icon
{
  u32 width = 0;
  u32 height = 0;
  // RGBA8, without padding between rows.
  std::vector<u8> pixels;
};

// An icon stays the caller's and must outlive its message.
void AddMessage(std::string text, u32 duration_ms = Duration::SHORT, u32 color = Color::YELLOW,
                const Icon* icon = nullptr);
// Replaces the earlier messages of the same type.
void AddTypedMessage(MessageType type, std::string text, u32 duration_ms = Duration::SHORT,
                     u32 color = Color::YELLOW, const Icon* icon = nullptr);
void ClearMessages();

// The texts that are waiting or on screen, in drawing order.
std::vector<std::string> GetMessageTexts();

// Draws into the open UI frame and drops the messages that have expired.
void DrawMessages();
// Messages outlive the graphics device, their textures must not. The next draw makes new ones.
void ReleaseIconTextures();
}  // namespace OSD
