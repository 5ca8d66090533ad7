// The Vulkan back end's entry: the one place that orders the birth and death of its objects.

#pragma once

#include "VideoCommon/VideoBackendBase.h"

namespace Vulkan
{
class VulkanBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "Vulkan"; }
  // Loads Vulkan for itself and unloads it again, so the back end must be down.
  void InitBackendInfo(const WindowInfo& window) override;
};
}  // namespace Vulkan
