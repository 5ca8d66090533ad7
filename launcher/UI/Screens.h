// The launcher's five screens, and the frame around them.

#pragma once

#include "launcher/UiState.h"

struct SDL_Texture;

namespace Launcher
{
struct View
{
  LauncherUiState& state;
  // The parent of the dialogs.
  SDL_Window* window;
  SDL_Texture* background;
  size_t screen = 0;
};

void DrawFrame(View& view);

void DrawPlayScreen(const View& view);
void DrawGraphicsScreen(const View& view);
void DrawPerformanceScreen(const View& view);
void DrawAudioScreen(const View& view);
void DrawControllerScreen(const View& view);
}  // namespace Launcher
