// The launcher's look. Sizes throughout the interface are logical units, which Scaled turns into
// the display's.

#pragma once

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>

namespace Launcher
{
struct LauncherTheme;

struct Look
{
  float scale = 1;
  ImFont* regular_font = nullptr;
  ImFont* bold_font = nullptr;
  ImVec4 accent;
};

extern Look g_look;

constexpr ImVec4 ERROR_COLOR{1.0f, 0.4f, 0.34f, 1.0f};

// Sets up the style and the fonts of the current Dear ImGui context.
void ApplyLook(const LauncherTheme& theme, float scale);

inline float Scaled(float units)
{
  return units * g_look.scale;
}

inline ImVec2 Scaled(float x, float y)
{
  return {Scaled(x), Scaled(y)};
}
}  // namespace Launcher
