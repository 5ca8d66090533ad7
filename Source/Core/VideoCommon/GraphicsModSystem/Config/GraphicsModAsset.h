// An asset that a mod supplies: its id and its files.

#pragma once

#include <string>

#include <picojson.h>

#include "VideoCommon/Assets/AssetMap.h"

struct GraphicsModAssetConfig
{
  std::string name;
  // Paths as the mod file gives them, normally relative to its folder.
  VideoCommon::AssetMap map;

  // Logs the reason and answers false at the first fault.
  bool ReadFromJson(const picojson::object& object);
};
