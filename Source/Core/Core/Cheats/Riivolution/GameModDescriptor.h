// Game-mod descriptors: small JSON files that stand in for a game. Each names the game file to
// boot, and may name Riivolution descriptions with the options to choose in them.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/Cheats/Riivolution/Riivolution.h"

struct GameModPatchOption
{
  std::string m_section_name;
  std::string m_option_id;
  std::string m_option_name;
  // Counted from 1; 0 switches the option off.
  u32 m_choice = 0;
};

struct GameModPatch
{
  std::string m_xml;
  // The folder that stands in for the SD card for this description's patches.
  std::string m_root;
  std::vector<GameModPatchOption> m_options;
};

struct GameModRiivolution
{
  std::vector<GameModPatch> m_patches;
};

struct GameModDescriptor
{
  std::string m_base_file;
  std::string m_display_name;
  std::string m_maker;
  std::string m_banner;
  std::optional<GameModRiivolution> m_riivolution;
};

// Paths in the descriptor are taken relative to its folder.
std::optional<GameModDescriptor> ParseGameModDescriptorFile(const std::string& path);
std::optional<GameModDescriptor> ParseGameModDescriptorText(std::string_view json,
                                                            std::string_view path);

namespace Riivolution
{
// The active patches of the descriptions that match the disc, each with a provider of its own.
std::vector<Patch> BuildPatchesFromConfig(const GameModRiivolution& config,
                                          std::string_view game_id, std::optional<u16> revision,
                                          std::optional<u8> disc_number);
}  // namespace Riivolution
