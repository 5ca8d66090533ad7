// Riivolution patch descriptions: XML files that describe optional changes to a disc, its files and
// folders replaced or extended from the host, its save data redirected, and guest memory patched.
// A description groups its patches into options whose numbered choices switch patches on, and may
// restrict itself to some discs.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace Riivolution
{
class ExternalFileProvider;

struct DiscFilter
{
  // A prefix of the game ID.
  std::optional<std::string> m_game;
  // The two maker characters of the game ID.
  std::optional<std::string> m_developer;
  std::optional<s32> m_disc;
  std::optional<s32> m_version;
  // Present only when the description names a region.
  std::optional<std::vector<std::string>> m_regions;
};

struct PatchReference
{
  std::string m_id;
  // The values of the patch's variables for this choice.
  std::map<std::string, std::string> m_params;
};

struct Choice
{
  std::string m_name;
  std::vector<PatchReference> m_patch_references;
};

struct Option
{
  std::string m_name;
  std::string m_id;
  std::vector<Choice> m_choices;
  // Counted from 1; 0 selects nothing.
  u32 m_selected_choice = 0;
};

struct Section
{
  std::string m_name;
  std::vector<Option> m_options;
};

struct File
{
  // An absolute path on the disc when it begins with "/", otherwise a name looked for anywhere.
  std::string m_disc;
  std::string m_external;
  bool m_resize = true;
  bool m_create = false;
  u32 m_offset = 0;
  u32 m_fileoffset = 0;
  // 0 for the rest of the host file.
  u32 m_length = 0;
};

struct Folder
{
  std::string m_disc;
  std::string m_external;
  bool m_resize = true;
  bool m_create = false;
  bool m_recursive = true;
  u32 m_length = 0;
};

struct Savegame
{
  std::string m_external;
  bool m_clone = true;
};

struct Memory
{
  // Without the cached segment's bit; an ocarina patch's branch target.
  u32 m_offset = 0;
  std::vector<u8> m_value;
  // A host file whose bytes take the place of m_value.
  std::string m_valuefile;
  // What must be in memory already, or what a search looks for.
  std::vector<u8> m_original;
  bool m_ocarina = false;
  bool m_search = false;
  u32 m_align = 1;
};

struct Patch
{
  std::string m_id;
  // Where the relative external paths start: below the description's folder, or below the SD
  // card's when it begins with "/".
  std::string m_root;
  // Set by whoever activates the patch.
  std::shared_ptr<ExternalFileProvider> m_file_source;
  std::vector<File> m_file_patches;
  std::vector<Folder> m_folder_patches;
  std::vector<File> m_sys_file_patches;
  std::vector<Folder> m_sys_folder_patches;
  std::vector<Savegame> m_savegame_patches;
  std::vector<Memory> m_memory_patches;
};

struct Disc
{
  // Is the game ID, its revision and its disc number among those the description applies to?
  bool MatchesGame(std::string_view game_id, std::optional<u16> revision,
                   std::optional<u8> disc_number) const;
  // The patches that the selected choices switch on, with their variables filled in.
  std::vector<Patch> CollectActivePatches(std::string_view game_id) const;

  s32 m_version = 1;
  DiscFilter m_filter;
  std::vector<Section> m_sections;
  std::vector<Patch> m_patches;
  std::string m_xml_path;
};

std::optional<Disc> ParseDescriptionFile(const std::string& path);
std::optional<Disc> ParseDescription(std::span<const u8> bytes, const std::string& xml_path);

// Pairs of hexadecimal digits, optionally after "0x"; anything malformed gives no bytes at all.
std::vector<u8> ParseHexBytes(std::string_view text);
// Replaces the first matching key at each position; what a value brings in is not looked at again.
std::string ExpandVariables(std::string_view text,
                            std::span<const std::pair<std::string, std::string>> variables);
}  // namespace Riivolution
