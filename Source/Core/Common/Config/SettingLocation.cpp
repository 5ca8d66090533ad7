#include "Common/Config/SettingLocation.h"

#include <algorithm>
#include <array>

#include "Common/Text/StringUtil.h"

namespace
{
constexpr auto SYSTEM_NAMES = std::to_array<std::string_view>({
    "Corvane",
    "SYSCONF",
    "GCPad",
    "Wiimote",
    "GCKeyboard",
    "Graphics",
    "Logger",
    "DualShockUDPClient",
    "FreeLook",
    "Session",
    "GameSettingsOnly",
    "Achievements",
});
static_assert(SYSTEM_NAMES.size() == size_t(ConfigSystem::Achievements) + 1);

// Names end at their first NUL byte.
std::weak_ordering CompareNames(const char* a, const char* b)
{
  while (*a != '\0' && ToLower(*a) == ToLower(*b))
  {
    ++a;
    ++b;
  }
  return u8(ToLower(*a)) <=> u8(ToLower(*b));
}
}  // namespace

std::string_view GetConfigSystemName(ConfigSystem system)
{
  return SYSTEM_NAMES.at(size_t(system));
}

std::optional<ConfigSystem> FindConfigSystemByName(std::string_view name)
{
  const auto found = std::ranges::find(SYSTEM_NAMES, name);
  if (found == SYSTEM_NAMES.end())
    return std::nullopt;
  return ConfigSystem(found - SYSTEM_NAMES.begin());
}

std::weak_ordering SettingLocation::operator<=>(const SettingLocation& other) const
{
  if (system != other.system)
    return system <=> other.system;
  if (const auto order = CompareNames(section.c_str(), other.section.c_str()); order != 0)
    return order;
  return CompareNames(key.c_str(), other.key.c_str());
}
