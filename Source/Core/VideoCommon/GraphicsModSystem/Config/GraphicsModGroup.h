// A game's graphics mods: those its group file names, with their settings, then every other mod
// file in the game's mod folders, in ascending order of weight. The group file is only read.

#pragma once

#include <set>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsMod.h"

class GraphicsModGroupConfig
{
public:
  explicit GraphicsModGroupConfig(std::string game_id);

  // Fills the list of a configuration made afresh. A group file that cannot be used leaves it empty
  // and counts no change.
  void Load();

  std::string GetPath() const;
  const std::vector<GraphicsModConfig>& GetMods() const { return m_mods; }

  // Counts the loads, so that whoever built something from the list knows when to build it anew.
  u32 GetChangeCount() const { return m_change_count; }
  void SetChangeCount(u32 count) { m_change_count = count; }

private:
  void LoadModsFromFolder(const std::string& folder, GraphicsModConfig::Source source,
                          const std::set<std::string>& known_paths);

  std::string m_game_id;
  std::vector<GraphicsModConfig> m_mods;
  u32 m_change_count = 0;
};
