/*
 * Reads the preferred locale from the environment, and reports no separate region.
 */
#include "Core/Config/HostLocale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace HostLocale
{
std::string ReadGeographicRegion()
{
  return {};
}

// The variables hold language_COUNTRY.encoding@modifier.
std::vector<std::string> ReadPreferredLocales()
{
  for (const char* variable : {"LC_ALL", "LANG"})
  {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, so LANG still gets its turn.
    if (!value || *value == '\0')
      continue;
    // "en_US.UTF-8" is cut to "en_US" and then becomes "en-US".
    std::string locale(value, std::strcspn(value, ".@"));
    std::ranges::replace(locale, '_', '-');
    return {locale};
  }
  return {};
}
}  // namespace HostLocale
