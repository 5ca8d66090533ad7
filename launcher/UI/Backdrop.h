// What lies behind the launcher's controls: the theme's picture, or a drawn arena.

#pragma once

#include <memory>
#include <string>

#include <SDL3/SDL_render.h>

namespace Launcher
{
using Texture = std::unique_ptr<SDL_Texture, decltype(&SDL_DestroyTexture)>;

// Null when the file is no PNG.
Texture LoadBackgroundTexture(SDL_Renderer* renderer, const std::string& path);

// Fills the current Dear ImGui window.
void DrawBackdrop(SDL_Texture* picture);
}  // namespace Launcher
