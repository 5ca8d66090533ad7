/*
 * Holds the host substitutions of the title that is running and answers lookups against them.
 * ReloadPatches empties the shared list and, for a listed title, has LoadPatches fill it from the
 * chosen settings. Both kinds of lookup then go through FindPatch, which sees only enabled
 * entries, so a patch has no effect until a settings section switches it on. PatchHostHeader
 * applies the same list to the bytes of a request.
 */
#include "Core/WC24PatchEngine.h"

#include <algorithm>
#include <array>

#include "Common/IniDocument.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/WiiSettings.h"

namespace WC24PatchEngine
{
namespace
{
// The channels that have host patches.
constexpr std::array<u64, 15> PATCHED_TITLES = {
    0x00010001'48415445, 0x00010001'4841544A, 0x00010001'48415450,  // HATE, HATJ, HATP
    0x00010002'48414645, 0x00010002'4841464A, 0x00010002'48414650,  // HAFE, HAFJ, HAFP
    0x00010002'48414745, 0x00010002'4841474A, 0x00010002'48414750,  // HAGE, HAGJ, HAGP
    0x00010001'48414A45, 0x00010001'48414A4A, 0x00010001'48414A50,  // HAJE, HAJJ, HAJP
    0x00010008'48414C45, 0x00010008'48414C4A, 0x00010008'48414C50,  // HALE, HALJ, HALP
};

constexpr std::string_view HOST_FIELD = "Host: ";
constexpr std::string_view LINE_END = "\r\n";

// Changed only while a title boots; lookups only read it.
std::vector<HostPatch> s_patches;

// Matches by exact name. Lines under one "$" heading share its name, so they are switched
// together.
void SetEnabled(const IniDocument& settings, std::string_view section, bool enabled)
{
  std::vector<std::string> lines;
  settings.GetLines(section, &lines, false);
  for (const std::string& line : lines)
  {
    if (!line.starts_with('$'))
      continue;
    const std::string_view name = std::string_view(line).substr(1);
    for (HostPatch& patch : s_patches)
    {
      if (patch.name == name)
        patch.enabled = enabled;
    }
  }
}

// The first enabled match in load order wins, and case counts. The pointer leads into s_patches,
// so it holds only until that list changes.
const HostPatch* FindPatch(std::string_view host, bool for_download)
{
  const auto found = std::ranges::find_if(s_patches, [&](const HostPatch& patch) {
    return patch.enabled && patch.for_download == for_download && patch.source == host;
  });
  return found == s_patches.end() ? nullptr : &*found;
}
}  // namespace

// Appends to the list without clearing it. A "$Name" line names the entries below it:
// "old:new:true" under "$A" becomes a disabled download patch called A from old to new.
void LoadPatches(const IniDocument& settings)
{
  std::vector<std::string> lines;
  settings.GetLines("WC24Patch", &lines);
  std::string name;
  for (const std::string& line : lines)
  {
    if (line.empty())
      continue;
    if (line.starts_with('$'))
    {
      name = line.substr(1);
      continue;
    }
    const std::vector<std::string> fields = SplitString(line, ':');
    bool for_download;
    // A host with a port would give four fields, and such a line is skipped. The size test comes
    // first, so fields[2] exists when it is parsed.
    if (fields.size() == 3 && TryParseBool(fields[2], &for_download))
      s_patches.push_back({name, fields[0], fields[1], false, for_download});
  }
  // The order matters: a name listed in both sections ends up disabled.
  SetEnabled(settings, "WC24Patch_Enabled", true);
  SetEnabled(settings, "WC24Patch_Disabled", false);
}

void ReloadPatches()
{
  // Clearing before the title check keeps the previous title's patches from outliving it when the
  // new title has none.
  s_patches.clear();
  const ConfigManager& config = ConfigManager::GetInstance();
  if (std::ranges::find(PATCHED_TITLES, config.GetTitleID()) == PATCHED_TITLES.end())
    return;
  LoadPatches(Config::Core::EnableWiiLink.Get() ? config.LoadDefaultGameIni()
                                                : config.LoadLocalGameIni());
}

const std::vector<HostPatch>& GetPatches()
{
  return s_patches;
}

std::optional<std::string> FindReplacementHost(std::string_view host, bool for_download)
{
  if (const HostPatch* patch = FindPatch(host, for_download))
    return patch->replacement;
  return std::nullopt;
}

std::optional<std::vector<u8>> PatchHostHeader(std::span<const u8> data)
{
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  for (size_t begin = 0; begin < text.size();)
  {
    const size_t end = text.find(LINE_END, begin);
    const size_t line_end = end == std::string_view::npos ? text.size() : end;
    if (text.size() - begin > HOST_FIELD.size() - 1 &&
        text.substr(begin, HOST_FIELD.size()) == HOST_FIELD)
    {
      // LINE_END can't lie within the matched field, so this length can't wrap. For "Host: abc" at
      // the start, line_end is 9 and 9 - 0 - 6 leaves 3.
      const std::string_view host =
          text.substr(begin + HOST_FIELD.size(), line_end - begin - HOST_FIELD.size());
      const HostPatch* patch = FindPatch(host, false);
      if (!patch)
        return std::nullopt;
      std::string patched;
      patched.append(text.substr(0, begin));
      patched.append(HOST_FIELD);
      patched.append(patch->replacement);
      // Brings along the line's own ending and all that follows. Without an ending, line_end is
      // the text's size and this adds nothing.
      patched.append(text.substr(line_end));
      return std::vector<u8>(patched.begin(), patched.end());
    }
    if (end == std::string_view::npos)
      break;
    begin = end + LINE_END.size();
  }
  return std::nullopt;
}
}  // namespace WC24PatchEngine
