/*
 * Merges key=value assignments into the lines of config.ini in memory, parses the merged text, and
 * writes it back only if the parse reports no error. A malformed assignment returns before the
 * write, so a batch is applied whole or not at all.
 */
#include "launcher/SetCommand.h"

#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"

namespace Launcher
{
namespace
{
std::string_view KeyOf(std::string_view line)
{
  const size_t equals = line.find('=');
  return equals == line.npos ? "" : StripWhitespace(line.substr(0, equals));
}

// Replaces each line that has the same key, duplicates included; a new key goes directly below
// [Video], or at the end if no line reads exactly that. The key must not be empty, since blank
// lines and section headers have an empty key too and would all be replaced.
void Assign(std::vector<std::string>& lines, const std::string& assignment)
{
  const auto has_same_key = [&](const std::string& line) {
    return KeyOf(line) == KeyOf(assignment);
  };
  if (std::ranges::any_of(lines, has_same_key))
  {
    std::ranges::replace_if(lines, has_same_key, assignment);
    return;
  }
  const auto section = std::ranges::find(lines, "[Video]");
  lines.insert(section == lines.end() ? section : section + 1, assignment);
}
}  // namespace

FrontendSettings ApplyAssignments(std::string_view user_directory,
                                  std::span<const std::string> assignments)
{
  const std::string path = GetFrontendSettingsPath(user_directory);
  std::vector<std::string> lines = ReadLines(path);
  for (const std::string& assignment : assignments)
  {
    // A line break would smuggle in a second line.
    if (KeyOf(assignment).empty() || assignment.find_first_of("\r\n") != assignment.npos)
      return {.error = "invalid --set; expected key=value"};
    Assign(lines, assignment);
  }

  std::string text;
  for (const std::string& line : lines)
    text += line + '\n';

  FrontendSettings settings = ParseFrontendSettings(text);
  if (!settings.error.empty())
    settings.error.insert(0, "invalid config.ini: ");
  else if (!File::WriteFileAtomically(path, text))
    settings.error = "can't write " + path;
  return settings;
}
}  // namespace Launcher
