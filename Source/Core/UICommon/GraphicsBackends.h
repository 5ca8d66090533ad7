// The graphics back ends that a player may choose in config.ini and in the launcher. The others,
// the software renderer and the one that draws nothing, are for tests.

#pragma once

#include <span>
#include <string_view>

struct GraphicsBackendName
{
  // The back end's name in the emulator's settings.
  std::string_view setting;
  // What config.ini holds and the launcher shows.
  std::string_view label;
};

// In the launcher's order.
std::span<const GraphicsBackendName> GetPlayerGraphicsBackends();
