/*
 * Reads theme.ini over the defaults of LauncherTheme, so a key that is absent keeps its default.
 * Each line is split at its first '=', both halves are trimmed, and SetKey stores the value, the
 * last line for a key winning.
 */
#include "launcher/Theme.h"

#include <algorithm>
#include <cstdio>

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"

namespace Launcher
{
namespace
{
// All three numbers must parse, or the accent stays as it was. "300,128,0" is clamped to 255,128,0
// and stored as 1, 0.502, 0 with full alpha.
void SetAccent(LauncherTheme& theme, const std::string& text)
{
  int red, green, blue;
  const auto channel = [](int value) { return float(std::clamp(value, 0, 255)) / 255; };
  if (std::sscanf(text.c_str(), "%d,%d,%d", &red, &green, &blue) == 3)
    theme.accent = {channel(red), channel(green), channel(blue), 1};
}

void SetKey(LauncherTheme& theme, std::string_view key, const std::string& value)
{
  // Tested before the check for an empty value, so "background=" clears the picture while an empty
  // value for another key changes nothing.
  if (key == "background")
    theme.background = value;
  else if (value.empty())
    return;
  else if (key == "product")
    theme.product = value;
  else if (key == "subtitle")
    theme.subtitle = value;
  else if (key == "disc_id")
    theme.disc_id = value;
  else if (key == "version")
    theme.version = value;
  else if (key == "accent")
    SetAccent(theme, value);
}
}  // namespace

std::string FindThemeFile(const Folders& folders, std::string_view name)
{
  const std::string shipped = JoinPath(folders.launcher, name);
  // The path in the user directory is returned unchecked, so that file may not exist.
  return File::IsFile(shipped) ? shipped : JoinPath(folders.user, name);
}

LauncherTheme LoadTheme(const Folders& folders)
{
  // A comment or a section header never spells one of the keys.
  LauncherTheme theme;
  for (const std::string_view line : ReadLines(FindThemeFile(folders, "theme.ini")))
  {
    if (const size_t equals = line.find('='); equals != line.npos)
    {
      SetKey(theme, StripWhitespace(line.substr(0, equals)),
             std::string(StripWhitespace(line.substr(equals + 1))));
    }
  }
  return theme;
}
}  // namespace Launcher
