/*
 * Returns a static table that lists both Direct3D back ends after Vulkan and OpenGL.
 */
#include "UICommon/GraphicsBackends.h"

std::span<const GraphicsBackendName> GetPlayerGraphicsBackends()
{
  static constexpr GraphicsBackendName BACKENDS[] = {
      {"Vulkan", "Vulkan"}, {"OGL", "OpenGL"}, {"D3D", "Direct3D 11"}, {"D3D12", "Direct3D 12"}};
  return BACKENDS;
}
