/*
 * Turns a Riivolution XML description into a Disc and, for a given game ID, into the list of
 * patches that its selected choices switch on. ParseDescription copies the filter, the options and
 * the patches out of the XML tree, which is gone once it returns. Parameters are merged while
 * reading, so a PatchReference already carries its final values, while placeholders in paths stay
 * as written until CollectActivePatches copies a patch and fills them in. CollectActivePatches
 * does not test the filter itself: a caller that wants it respected asks MatchesGame first, and
 * sets any other m_selected_choice before collecting.
 */
#include "Core/Cheats/Riivolution/Riivolution.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <pugixml.hpp>

#include "Common/IOFile.h"

namespace Riivolution
{
namespace
{
using Params = std::map<std::string, std::string>;
using Variables = std::vector<std::pair<std::string, std::string>>;

// Later "param" children replace earlier ones of the same name.
Params MergeParams(const pugi::xml_node& element, const Params& base)
{
  // Working on a copy leaves the base untouched, so the parameters of one option can serve each of
  // its choices in turn.
  Params params = base;
  for (const pugi::xml_node& param : element.children("param"))
    params[param.attribute("name").as_string()] = param.attribute("value").as_string();
  return params;
}

// A field is set only when its attribute is there, and an unset field places no condition. Without
// an id element the filter stays empty, and MatchesGame then accepts any six-character ID.
DiscFilter ReadFilter(const pugi::xml_node& wiidisc)
{
  DiscFilter filter;
  const pugi::xml_node id = wiidisc.child("id");
  if (!id)
    return filter;
  for (const pugi::xml_attribute& attribute : id.attributes())
  {
    const std::string_view name = attribute.name();
    if (name == "game")
      filter.m_game = attribute.as_string();
    else if (name == "developer")
      filter.m_developer = attribute.as_string();
    else if (name == "disc")
      filter.m_disc = attribute.as_int(-1);
    else if (name == "version")
      filter.m_version = attribute.as_int(-1);
  }
  // The list is created only when there is a region element, because a list that is present but
  // empty would match no region at all.
  if (id.child("region"))
  {
    filter.m_regions.emplace();
    for (const pugi::xml_node& region : id.children("region"))
      filter.m_regions->push_back(region.attribute("type").as_string());
  }
  return filter;
}

// Parameters narrow from option to choice to patch reference, the innermost winning: with lang=en
// on the option and lang=fr on the choice, a reference without a lang of its own gets fr. The
// default choice is stored as written; CollectActivePatches checks its range.
Option ReadOption(const pugi::xml_node& element)
{
  Option option;
  option.m_id = element.attribute("id").as_string();
  option.m_name = element.attribute("name").as_string();
  option.m_selected_choice = element.attribute("default").as_uint(0);
  const Params option_params = MergeParams(element, {});
  for (const pugi::xml_node& choice_element : element.children("choice"))
  {
    Choice& choice = option.m_choices.emplace_back();
    choice.m_name = choice_element.attribute("name").as_string();
    const Params choice_params = MergeParams(choice_element, option_params);
    for (const pugi::xml_node& reference : choice_element.children("patch"))
    {
      choice.m_patch_references.push_back(
          {reference.attribute("id").as_string(), MergeParams(reference, choice_params)});
    }
  }
  return option;
}

// A macro adds a renamed copy of an option of that id to each section that has one, its own
// parameters taking precedence.
void AddMacro(const pugi::xml_node& macro, std::vector<Section>& sections)
{
  const std::string_view id = macro.attribute("id").as_string();
  for (Section& section : sections)
  {
    // A copy keeps the m_id of its source and goes to the end of the section, so a second macro
    // for the same id finds the original again, not the copy made by the first.
    const auto option = std::ranges::find(section.m_options, id, &Option::m_id);
    if (option == section.m_options.end())
      continue;
    // This has to be a copy made before the push_back below, which may reallocate m_options and
    // leave the iterator dangling.
    Option copy = *option;
    copy.m_name = macro.attribute("name").as_string();
    for (Choice& choice : copy.m_choices)
    {
      for (PatchReference& reference : choice.m_patch_references)
        reference.m_params = MergeParams(macro, reference.m_params);
    }
    section.m_options.push_back(std::move(copy));
  }
}

std::vector<Section> ReadOptions(const pugi::xml_node& wiidisc)
{
  std::vector<Section> sections;
  const pugi::xml_node options = wiidisc.child("options");
  if (!options)
    return sections;
  for (const pugi::xml_node& section_element : options.children("section"))
  {
    Section& section = sections.emplace_back();
    section.m_name = section_element.attribute("name").as_string();
    for (const pugi::xml_node& option : section_element.children("option"))
      section.m_options.push_back(ReadOption(option));
  }
  // Macros wait until the sections are complete, so they also reach options that come after them
  // in the XML.
  for (const pugi::xml_node& macro : options.children("macros"))
    AddMacro(macro, sections);
  return sections;
}

// as_uint takes decimal and 0x-prefixed numbers alike, so an offset of "0x40" gives 64. The
// fallbacks repeat the member initialisers of File, which ReplaceFolder relies on for the fields
// it leaves out.
File ReadFile(const pugi::xml_node& element)
{
  return {.m_disc = element.attribute("disc").as_string(),
          .m_external = element.attribute("external").as_string(),
          .m_resize = element.attribute("resize").as_bool(true),
          .m_create = element.attribute("create").as_bool(false),
          .m_offset = element.attribute("offset").as_uint(0),
          .m_fileoffset = element.attribute("fileoffset").as_uint(0),
          .m_length = element.attribute("length").as_uint(0)};
}

Folder ReadFolder(const pugi::xml_node& element)
{
  return {.m_disc = element.attribute("disc").as_string(),
          .m_external = element.attribute("external").as_string(),
          .m_resize = element.attribute("resize").as_bool(true),
          .m_create = element.attribute("create").as_bool(false),
          .m_recursive = element.attribute("recursive").as_bool(true),
          .m_length = element.attribute("length").as_uint(0)};
}

// A malformed value becomes an empty m_value, which WriteMemoryPatch takes as nothing to write. An
// absent align gives 1, so that a search tries each byte address.
Memory ReadMemory(const pugi::xml_node& element)
{
  return {.m_offset = element.attribute("offset").as_uint(0),
          .m_value = ParseHexBytes(element.attribute("value").as_string()),
          .m_valuefile = element.attribute("valuefile").as_string(),
          .m_original = ParseHexBytes(element.attribute("original").as_string()),
          .m_ocarina = element.attribute("ocarina").as_bool(false),
          .m_search = element.attribute("search").as_bool(false),
          .m_align = element.attribute("align").as_uint(1)};
}

Patch ReadPatch(const pugi::xml_node& element, std::string_view default_root)
{
  Patch patch;
  patch.m_id = element.attribute("id").as_string();
  patch.m_root = element.attribute("root").as_string();
  // An absent root and an empty one both fall back to the root of the wiidisc element, which may
  // be empty too.
  if (patch.m_root.empty())
    patch.m_root = default_root;
  for (const pugi::xml_node& child : element.children())
  {
    const std::string_view name = child.name();
    if (name == "file")
      patch.m_file_patches.push_back(ReadFile(child));
    else if (name == "folder")
      patch.m_folder_patches.push_back(ReadFolder(child));
    else if (name == "corvane_sys_file")
      patch.m_sys_file_patches.push_back(ReadFile(child));
    else if (name == "corvane_sys_folder")
      patch.m_sys_folder_patches.push_back(ReadFolder(child));
    else if (name == "savegame")
      patch.m_savegame_patches.push_back(
          {child.attribute("external").as_string(), child.attribute("clone").as_bool(true)});
    else if (name == "memory")
      patch.m_memory_patches.push_back(ReadMemory(child));
  }
  return patch;
}

// Changes the patch in place, so it must be given the copy made for one reference: the stored
// patch keeps its placeholders and can be switched on again with other values. The root is
// expanded as well, so a file provider has to be built from the collected patch, not from the one
// in m_patches.
void ExpandPaths(Patch& patch, const Variables& variables)
{
  const auto expand = [&variables](std::string& text) { text = ExpandVariables(text, variables); };
  expand(patch.m_root);
  for (File& file : patch.m_file_patches)
  {
    expand(file.m_disc);
    expand(file.m_external);
  }
  for (Folder& folder : patch.m_folder_patches)
  {
    expand(folder.m_disc);
    expand(folder.m_external);
  }
  for (Savegame& savegame : patch.m_savegame_patches)
    expand(savegame.m_external);
  for (Memory& memory : patch.m_memory_patches)
    expand(memory.m_valuefile);
}
}  // namespace

std::optional<Disc> ParseDescriptionFile(const std::string& path)
{
  ::File::IOFile file(path, "rb");
  if (!file)
    return std::nullopt;
  std::vector<u8> bytes(file.GetSize());
  if (!file.ReadBytes(bytes.data(), bytes.size()))
    return std::nullopt;
  return ParseDescription(bytes, path);
}

std::optional<Disc> ParseDescription(std::span<const u8> bytes, const std::string& xml_path)
{
  pugi::xml_document document;
  // load_buffer parses a copy of its own, so the caller's bytes stay unchanged.
  if (!document.load_buffer(bytes.data(), bytes.size()))
    return std::nullopt;
  const pugi::xml_node wiidisc = document.child("wiidisc");
  // An absent version counts as -1 and is refused like any other that is not 1.
  if (!wiidisc || wiidisc.attribute("version").as_int(-1) != 1)
    return std::nullopt;

  Disc disc;
  disc.m_xml_path = xml_path;
  disc.m_version = 1;
  disc.m_filter = ReadFilter(wiidisc);
  disc.m_sections = ReadOptions(wiidisc);
  const std::string default_root = wiidisc.attribute("root").as_string();
  for (const pugi::xml_node& patch : wiidisc.children("patch"))
    disc.m_patches.push_back(ReadPatch(patch, default_root));
  return disc;
}

// The ID is three characters of game, one of region and two of maker: ABCE01 has region E and
// maker 01. A filter game of "ABC" or "ABCE" therefore matches it, and a developer of "01" does
// too. All the conditions that are set must hold.
bool Disc::MatchesGame(std::string_view game_id, std::optional<u16> revision,
                       std::optional<u8> disc_number) const
{
  if (game_id.size() != 6)
    return false;
  if (m_filter.m_game && (m_filter.m_game->size() > 6 || !game_id.starts_with(*m_filter.m_game)))
    return false;
  if (m_filter.m_developer &&
      (m_filter.m_developer->size() != 2 || *m_filter.m_developer != game_id.substr(4, 2)))
  {
    return false;
  }
  // An unknown disc number counts as -1, so a filter that asks for disc 0 does not match it. The
  // revision below is treated alike.
  if (m_filter.m_disc && *m_filter.m_disc != (disc_number ? s32{*disc_number} : -1))
    return false;
  if (m_filter.m_version && *m_filter.m_version != (revision ? s32{*revision} : -1))
    return false;
  if (m_filter.m_regions)
  {
    const auto matches = [region = game_id.substr(3, 1)](const std::string& entry) {
      return entry == region;
    };
    if (std::ranges::none_of(*m_filter.m_regions, matches))
      return false;
  }
  return true;
}

// The result follows the order of sections, options and references, which is also the order in
// which the patches are applied later. A patch that is referenced twice appears twice, each time
// with its own values. The ID should be a full six characters, as MatchesGame demands; with fewer
// than four, substr throws.
std::vector<Patch> Disc::CollectActivePatches(std::string_view game_id) const
{
  const Variables built_ins = {{"{$__gameid}", std::string(game_id.substr(0, 3))},
                               {"{$__region}", std::string(game_id.substr(3, 1))},
                               {"{$__maker}", std::string(game_id.substr(4, 2))}};
  std::vector<Patch> active;
  for (const Section& section : m_sections)
  {
    for (const Option& option : section.m_options)
    {
      const u32 selected = option.m_selected_choice;
      // A choice beyond the last one switches the option off instead of being clamped. With three
      // choices, 3 picks index 2, while 0 and 4 are skipped.
      if (selected == 0 || selected > option.m_choices.size())
        continue;
      for (const PatchReference& reference : option.m_choices[selected - 1].m_patch_references)
      {
        const auto patch = std::ranges::find(m_patches, reference.m_id, &Patch::m_id);
        if (patch == m_patches.end())
          continue;
        // The built-in names come first and ExpandVariables takes the first match, so a parameter
        // called __region cannot replace the built-in one.
        Variables variables = built_ins;
        for (const auto& [name, value] : reference.m_params)
          variables.emplace_back("{$" + name + "}", value);
        ExpandPaths(active.emplace_back(*patch), variables);
      }
    }
  }
  return active;
}

// "0x1A2b" gives the bytes 1A and 2B, while "123" gives none because of its odd length. The parity
// test may come before the prefix is removed, since the prefix is two characters long itself.
std::vector<u8> ParseHexBytes(std::string_view text)
{
  if (text.size() % 2 != 0)
    return {};
  if (text.starts_with("0x") || text.starts_with("0X"))
    text.remove_prefix(2);

  std::vector<u8> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2)
  {
    // In the manner of the C library, which allows white space and a sign before the digits.
    const std::string pair(text.substr(i, 2));
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(pair.c_str(), &end, 16);
    // Both characters must have been used up, so "5 " fails while " 5" gives 5. A pair such as
    // "-1" wraps round to a huge number and is caught by the limit of 256.
    if (errno == ERANGE || end != pair.c_str() + 2 || value >= 256)
      return {};
    bytes.push_back(u8(value));
  }
  return bytes;
}

// With the key "{$a}" standing for "b", "/{$a}/x" becomes "/b/x", and a placeholder that has no
// key is copied through as it is. Keys must not be empty: an empty one would match at each
// position without using up any text, and the loop would not end.
std::string ExpandVariables(std::string_view text,
                            std::span<const std::pair<std::string, std::string>> variables)
{
  std::string result;
  result.reserve(text.size());
  while (!text.empty())
  {
    const auto variable = std::ranges::find_if(
        variables, [text](const auto& entry) { return text.starts_with(entry.first); });
    if (variable == variables.end())
    {
      result += text.front();
      text.remove_prefix(1);
      continue;
    }
    result += variable->second;
    text.remove_prefix(variable->first.size());
  }
  return result;
}
}  // namespace Riivolution
