// One graphics mod as its mod file describes it: what it addresses (groups of targets), what it
// does to them (features) and the asset files it supplies. The group configuration sets whether it
// runs and its place among the game's mods.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModAsset.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModFeature.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsTargetGroup.h"

struct GraphicsModConfig
{
  // The folder whose graphics-mods folder holds the mod file.
  enum class Source
  {
    User = 0,
    System = 1,
  };

  std::string title;
  std::string author;
  std::string description;
  bool enabled = false;
  // Mods of a game act in ascending order of weight.
  u16 weight = 0;
  // Of the mod file, below its source's graphics-mods folder.
  std::string relative_path;
  Source source = Source::User;

  std::vector<GraphicsTargetGroupConfig> groups;
  std::vector<GraphicsModFeatureConfig> features;
  std::vector<GraphicsModAssetConfig> assets;

  // Reads the mod file at this absolute path; nothing, once the reason is logged, when it is
  // rejected.
  static std::optional<GraphicsModConfig> Create(const std::string& path, Source source);

  // Reads the mod file that an entry of a game's group file names by its "source" and "path";
  // nothing when the entry names none or the file is rejected.
  static std::optional<GraphicsModConfig> CreateFromEntry(const picojson::object& entry);

  // Takes "enabled" and "weight" from the entry, unless its per-group or per-feature settings do
  // not fit this mod's groups or features.
  void ApplyGroupEntry(const picojson::object& entry);

  // With forward slashes.
  std::string GetAbsolutePath() const;

  // Fills a mod made by default. Answers false at the first fault, once it is logged.
  bool ReadFromJson(const picojson::value& root);
};

// The graphics-mods folder of a source, with a final slash.
std::string GetGraphicsModsFolder(GraphicsModConfig::Source source);
