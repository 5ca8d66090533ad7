#include "Common/Host/Environment.h"

#include <cstdlib>

#include "Common/Text/Encoding.h"

namespace Common
{
std::optional<std::string> ReadEnvironment(const char* name)
{
  const wchar_t* const value = _wgetenv(UTF8ToWString(name).c_str());
  if (!value || !*value)
    return std::nullopt;
  return WStringToUTF8(value);
}

void WriteEnvironment(const char* name, const std::string& value)
{
  _wputenv_s(UTF8ToWString(name).c_str(), UTF8ToWString(value).c_str());
}
}  // namespace Common
