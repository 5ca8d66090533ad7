// The actions that graphics mods file under one texture name, for whoever looks them up at every
// draw: looked up once, they serve until the mods are loaded again.

#pragma once

#include <array>
#include <vector>

#include "Common/CommonTypes.h"

class GraphicsModAction;

using GraphicsModActionList = std::vector<GraphicsModAction*>;

struct GraphicsModTextureActions
{
  // The load that they come from; 0 before the first lookup.
  u64 load = 0;
  const GraphicsModActionList* draw_started = nullptr;
  // For projections of this texture, by projection type: perspective, then orthographic.
  std::array<const GraphicsModActionList*, 2> projections = {};
};
