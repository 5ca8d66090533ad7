// What the game patches, the Action Replay codes and the Gecko codes share: a name, and whether the
// player has switched the entry on, as the per-game INI files say.

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/IniDocument.h"

namespace Cheats
{
// The lines "$name" of the sections "<section>_Enabled" and "<section>_Disabled" switch the entries
// of that name on or off. The second section is read last, so a name in both ends disabled.
template <typename Entry>
void ReadEnabledDisabledSections(const IniDocument& ini, std::string_view section,
                                 std::vector<Entry>& entries)
{
  for (const bool enabled : {true, false})
  {
    std::vector<std::string> lines;
    const std::string name = std::string(section) + (enabled ? "_Enabled" : "_Disabled");
    ini.GetLines(name, &lines, false);
    for (const std::string& line : lines)
    {
      if (line.empty() || line.front() != '$')
        continue;
      const std::string_view entry_name = std::string_view(line).substr(1);
      for (Entry& entry : entries)
      {
        if (entry.name == entry_name)
          entry.enabled = enabled;
      }
    }
  }
}

// Replaces the list by copies of the entries that are switched on, in their order.
template <typename Entry>
void CopyEnabled(std::span<const Entry> entries, std::vector<Entry>& list)
{
  list.clear();
  list.reserve(entries.size());
  for (const Entry& entry : entries)
  {
    if (entry.enabled)
      list.push_back(entry);
  }
  list.shrink_to_fit();
}

// The state right after the system's own game INI has been read.
template <typename Entry>
void RememberDefaults(std::vector<Entry>& entries)
{
  for (Entry& entry : entries)
    entry.default_enabled = entry.enabled;
}
}  // namespace Cheats
