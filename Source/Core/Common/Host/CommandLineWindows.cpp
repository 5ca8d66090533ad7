#include "Common/Host/CommandLine.h"

#include <memory>

#include <windows.h>

#include <shellapi.h>

#include "Common/Text/Encoding.h"

namespace Common
{
std::vector<std::string> GetProgramArguments(int, char**)
{
  int count = 0;
  const std::unique_ptr<wchar_t*[], decltype(&LocalFree)> wide(
      CommandLineToArgvW(GetCommandLineW(), &count), LocalFree);

  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i)
    arguments.push_back(WStringToUTF8(wide[i]));
  return arguments;
}
}  // namespace Common
