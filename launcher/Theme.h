// theme.ini: the launcher's names, accent colour and background picture.

#pragma once

#include <array>

#include "launcher/Files.h"

namespace Launcher
{
struct LauncherTheme
{
  std::string product = "Brassvale";
  std::string subtitle = "STATIC RECOMPILATION";
  std::string disc_id = "GQZE4K";
  std::string version = "0.1.0";
  std::string background;
  std::array<float, 4> accent = {0.98f, 0.85f, 0.2f, 1.0f};
};

// A theme's files are taken from beside the launcher, or else from the user directory.
std::string FindThemeFile(const Folders& folders, std::string_view name);

LauncherTheme LoadTheme(const Folders& folders);
}  // namespace Launcher
