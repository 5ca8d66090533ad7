#include "Support/WindowsStart.h"

#include "Common/Text/Encoding.h"
#include "Support/Process.h"

namespace Support
{
namespace
{
// Backslashes are special only in front of a quotation mark.
std::string Quote(const std::string& argument)
{
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument)
  {
    if (c == '"')
      quoted.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, '\\') + '"';
}

// Under Wine, a new process that dies while Wine is still loading it, before any code of its own
// has run, fails its start with ERROR_INTERNAL_ERROR, and under heavy load that happens now and
// then. Such a start is tried once more. Any other failure, and every failure on Windows, stands.
bool NeverRan(DWORD error)
{
  return error == ERROR_INTERNAL_ERROR && RunsUnderWine();
}
}  // namespace

bool RunsUnderWine()
{
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool StartWindowsProgram(const std::vector<std::string>& command, STARTUPINFOW& start,
                         PROCESS_INFORMATION& child, DWORD& error,
                         const std::function<void()>& before_retry)
{
  std::wstring command_line;
  for (const std::string& argument : command)
    command_line += UTF8ToWString(Quote(argument) + ' ');
  const auto create = [&] {
    const bool started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &start, &child);
    error = started ? ERROR_SUCCESS : GetLastError();
    return started;
  };
  if (create() || !NeverRan(error))
    return error == ERROR_SUCCESS;
  if (before_retry)
    before_retry();
  return create();
}
}  // namespace Support
