// A named group of targets, which a mod's features name as what they act on.

#pragma once

#include <string>
#include <vector>

#include <picojson.h>

#include "VideoCommon/GraphicsModSystem/Config/GraphicsTarget.h"

struct GraphicsTargetGroupConfig
{
  std::string name;
  std::vector<GraphicsTargetConfig> targets;

  // Logs the reason and answers false at the first fault.
  bool ReadFromJson(const picojson::object& object);
};
