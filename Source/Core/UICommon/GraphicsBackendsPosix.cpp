/*
 * Returns a view of a static table, which outlives every caller.
 */
#include "UICommon/GraphicsBackends.h"

std::span<const GraphicsBackendName> GetPlayerGraphicsBackends()
{
  static constexpr GraphicsBackendName BACKENDS[] = {{"Vulkan", "Vulkan"}, {"OGL", "OpenGL"}};
  return BACKENDS;
}
