// The extensions to enable on an instance or a device, picked from those that it offers.

#pragma once

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
inline bool HasExtension(std::span<const VkExtensionProperties> extensions, std::string_view name)
{
  return std::ranges::any_of(extensions,
                             [name](const auto& entry) { return entry.extensionName == name; });
}

// Keeps the names that it is given, which must be literals.
class ExtensionList
{
public:
  void Offer(std::span<const VkExtensionProperties> extensions, std::string_view label)
  {
    for (const VkExtensionProperties& extension : extensions)
    {
      LOG_INFO(Video, "{}: {}", label, extension.extensionName);
      m_offered.push_back(extension);
    }
  }

  bool Add(const char* name)
  {
    if (!HasExtension(m_offered, name))
      return false;
    LOG_INFO(Video, "Enabling extension: {}", name);
    m_enabled.push_back(name);
    return true;
  }

  bool Require(const char* name)
  {
    if (Add(name))
      return true;
    LOG_ERROR(Video, "Vulkan: Missing required extension {}.", name);
    return false;
  }

  bool IsEnabled(std::string_view name) const { return std::ranges::count(m_enabled, name) != 0; }
  const char* const* GetNames() const { return m_enabled.data(); }
  u32 GetCount() const { return u32(m_enabled.size()); }

private:
  std::vector<VkExtensionProperties> m_offered;
  std::vector<const char*> m_enabled;
};
}  // namespace Vulkan
