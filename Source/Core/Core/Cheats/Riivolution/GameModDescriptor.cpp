/*
 * Reads a JSON descriptor of a game mod and turns its Riivolution part into patches for a given
 * disc. Parsing walks from the root object down to patches and options, resolving file names
 * against the descriptor's folder on the way. BuildPatchesFromConfig later takes that result,
 * loads each XML file it names, carries the chosen options over and collects the patches that are
 * then active. Optional members that are missing or of the wrong type leave their defaults, while
 * a wrong type or version tag rejects the whole descriptor.
 */
#include "Core/Cheats/Riivolution/GameModDescriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/JsonUtil.h"

#include "Common/IOFile.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"

namespace
{
constexpr std::string_view DESCRIPTOR_TYPE = "corvane-game-mod-descriptor";

// Joined as filesystem paths, so a relative value lands below the folder and an absolute one
// replaces it.
std::string Resolve(const std::string& folder, const std::string& value)
{
  return PathToString(StringToPath(folder) / StringToPath(value));
}

// Calls `read` with the member's value when it has the JSON type T.
template <typename T>
void ForMember(const picojson::object& object, const char* name, const auto& read)
{
  // Otherwise `read` is not called and the target keeps the value it had.
  const auto member = object.find(name);
  if (member != object.end() && member->second.is<T>())
    read(member->second.get<T>());
}

u32 ReadChoice(double number)
{
  constexpr double MAX = std::numeric_limits<u32>::max();
  // Written as a negation so that NaN is caught along with negative numbers. Converting a double
  // outside the range of u32 is undefined, hence the limits at both ends: -1 gives 0, 2.9 gives 2
  // and 1e12 gives the largest u32.
  if (!(number >= 0))
    return 0;
  return number >= MAX ? std::numeric_limits<u32>::max() : u32(std::trunc(number));
}

GameModPatchOption ReadOption(const picojson::object& object)
{
  GameModPatchOption option;
  ForMember<std::string>(object, "section-name",
                         [&](const std::string& text) { option.m_section_name = text; });
  ForMember<std::string>(object, "option-id",
                         [&](const std::string& text) { option.m_option_id = text; });
  ForMember<std::string>(object, "option-name",
                         [&](const std::string& text) { option.m_option_name = text; });
  ForMember<double>(object, "choice", [&](double number) { option.m_choice = ReadChoice(number); });
  return option;
}

GameModPatch ReadPatch(const picojson::object& object, const std::string& folder)
{
  GameModPatch patch;
  ForMember<std::string>(object, "xml",
                         [&](const std::string& text) { patch.m_xml = Resolve(folder, text); });
  ForMember<std::string>(object, "root",
                         [&](const std::string& text) { patch.m_root = Resolve(folder, text); });
  ForMember<picojson::array>(object, "options", [&](const picojson::array& options) {
    // Elements that are not objects are skipped; the others keep their order.
    for (const picojson::value& option : options)
    {
      if (option.is<picojson::object>())
        patch.m_options.push_back(ReadOption(option.get<picojson::object>()));
    }
  });
  return patch;
}

GameModRiivolution ReadRiivolution(const picojson::object& object, const std::string& folder)
{
  GameModRiivolution riivolution;
  ForMember<picojson::array>(object, "patches", [&](const picojson::array& patches) {
    for (const picojson::value& patch : patches)
    {
      if (patch.is<picojson::object>())
        riivolution.m_patches.push_back(ReadPatch(patch.get<picojson::object>(), folder));
    }
  });
  return riivolution;
}

const GameModPatchOption* FindChoice(const GameModPatch& patch, const Riivolution::Section& section,
                                     const Riivolution::Option& option)
{
  // The section name must match, and then either the id or the name of the option. Empty ids and
  // names are left out of the comparison, as two options without an id would otherwise count as
  // the same. The first match wins, and the returned pointer leads into the patch's own list.
  const auto chosen = std::ranges::find_if(patch.m_options, [&](const GameModPatchOption& entry) {
    if (entry.m_section_name != section.m_name)
      return false;
    return (!entry.m_option_id.empty() && entry.m_option_id == option.m_id) ||
           (!entry.m_option_name.empty() && entry.m_option_name == option.m_name);
  });
  return chosen == patch.m_options.end() ? nullptr : &*chosen;
}
}  // namespace

std::optional<GameModDescriptor> ParseGameModDescriptorFile(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file)
    return std::nullopt;
  std::string text(file.GetSize(), '\0');
  if (!file.ReadBytes(text.data(), text.size()))
    return std::nullopt;
  // The path is given forward slashes before the folder is split off it.
  return ParseGameModDescriptorText(text, ReplaceAll(path, "\\", "/"));
}

// Opens no file itself; the path serves to find the folder for relative names.
std::optional<GameModDescriptor> ParseGameModDescriptorText(std::string_view json,
                                                            std::string_view path)
{
  std::string folder;
  SplitPath(path, &folder, nullptr, nullptr);

  picojson::value root;
  std::string error;
  if (!ParseJson(json, &root, &error) || !root.is<picojson::object>())
    return std::nullopt;

  GameModDescriptor descriptor;
  bool has_type = false, has_version = false;
  const picojson::object& object = root.get<picojson::object>();
  ForMember<std::string>(object, "type",
                         [&](const std::string& text) { has_type = text == DESCRIPTOR_TYPE; });
  // The version must be the JSON number 1; the string "1" has another type and does not count.
  ForMember<double>(object, "version", [&](double number) { has_version = number == 1; });
  ForMember<std::string>(object, "base-file", [&](const std::string& text) {
    descriptor.m_base_file = Resolve(folder, text);
  });
  ForMember<std::string>(object, "display-name",
                         [&](const std::string& text) { descriptor.m_display_name = text; });
  ForMember<std::string>(object, "maker",
                         [&](const std::string& text) { descriptor.m_maker = text; });
  ForMember<std::string>(object, "banner", [&](const std::string& text) {
    descriptor.m_banner = Resolve(folder, text);
  });
  ForMember<picojson::object>(object, "riivolution", [&](const picojson::object& riivolution) {
    descriptor.m_riivolution = ReadRiivolution(riivolution, folder);
  });
  // A missing tag fails just like a wrong one, because both flags start out false.
  if (!has_type || !has_version)
    return std::nullopt;
  return descriptor;
}

namespace Riivolution
{
std::vector<Patch> BuildPatchesFromConfig(const GameModRiivolution& config,
                                          std::string_view game_id, std::optional<u16> revision,
                                          std::optional<u8> disc_number)
{
  std::vector<Patch> result;
  for (const GameModPatch& entry : config.m_patches)
  {
    // Parsed anew for each entry, so the same XML file listed twice gets separate selections. An
    // entry whose file cannot be read or is meant for another game is passed over, and the
    // remaining ones still apply.
    std::optional<Disc> disc = ParseDescriptionFile(entry.m_xml);
    if (!disc || !disc->MatchesGame(game_id, revision, disc_number))
      continue;
    for (Section& section : disc->m_sections)
    {
      for (Option& option : section.m_options)
      {
        const GameModPatchOption* const chosen = FindChoice(entry, section, option);
        // With three choices, 0 to 3 are accepted. A 4, or an option that the descriptor does not
        // mention, leaves the selection from the XML file in place.
        if (chosen && chosen->m_choice <= option.m_choices.size())
          option.m_selected_choice = chosen->m_choice;
      }
    }
    // Must follow the loops above, since the selected choices determine which patches are active.
    for (Patch& patch : disc->CollectActivePatches(game_id))
    {
      // Each patch gets its own provider, because the root can differ between patches of one XML
      // file. It is built before the patch is moved into the result.
      patch.m_file_source =
          std::make_shared<HostExternalFileProvider>(entry.m_root, disc->m_xml_path, patch.m_root);
      result.push_back(std::move(patch));
    }
  }
  return result;
}
}  // namespace Riivolution
