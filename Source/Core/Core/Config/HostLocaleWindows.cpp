#include "Core/Config/HostLocale.h"

#include <windows.h>

#include "Common/Host/LoadedLibrary.h"
#include "Common/Text/Encoding.h"

namespace HostLocale
{
std::string ReadGeographicRegion()
{
  // Early releases of Windows 10 lack the function.
  const LoadedLibrary kernel("kernel32.dll");
  int(WINAPI * get_name)(LPWSTR, int) = nullptr;
  if (!kernel.GetSymbol("GetUserDefaultGeoName", &get_name))
    return {};

  // Regions that are no country have three-digit names.
  constexpr int CODE_SIZE = 3;
  wchar_t code[CODE_SIZE];
  if (get_name(nullptr, 0) != CODE_SIZE || get_name(code, CODE_SIZE) <= 0)
    return {};
  return WStringToUTF8({code, CODE_SIZE - 1});
}

std::vector<std::string> ReadPreferredLocales()
{
  return {};
}
}  // namespace HostLocale
