// The driver's pipeline cache, and the file that carries it from run to run. All games share one
// file for each shader host configuration.

#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
struct VulkanDeviceInfo;

// Logs why not, if the data does not come from this device and driver.
bool IsPipelineCacheDataUsable(std::span<const u8> data, const VulkanDeviceInfo& device);

class PipelineCache
{
public:
  ~PipelineCache();

  // Replaces the cache by the one for the active configuration, read from its file if the shader
  // cache is on.
  bool Open();
  void Save() const;

  // For any thread. The handle stays valid when the cache is replaced.
  VkPipelineCache GetHandle() const;

private:
  std::vector<u8> LoadPipelineCache() const;
  VkResult CreatePipelineCache(std::span<const u8> data);

  std::string m_path;
  mutable std::mutex m_mutex;
  // The last is current. Compiler threads may still be using the others.
  std::vector<VkPipelineCache> m_caches;
};
}  // namespace Vulkan
