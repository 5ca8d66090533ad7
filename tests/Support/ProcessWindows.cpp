#include "Support/Process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <windows.h>

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Text/StringUtil.h"
#include "Support/WindowsStart.h"

namespace Support
{
namespace
{
using Handle = std::unique_ptr<void, decltype(&CloseHandle)>;

// With the code as well as its text, since Wine has no text for many codes.
std::string DescribeError(DWORD code = GetLastError())
{
  return std::string(StripWhitespace(GetWin32ErrorString(code))) + " (error " +
         std::to_string(code) + ")";
}

Handle CreateInheritableTemporaryFile()
{
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  if (!GetTempPathW(std::size(folder), folder) || !GetTempFileNameW(folder, L"out", 0, path))
    return {nullptr, CloseHandle};

  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                  OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return {file == INVALID_HANDLE_VALUE ? nullptr : file, CloseHandle};
}

// With the line ends that the other host has.
std::string ReadFromStart(HANDLE file)
{
  std::string text(GetFileSize(file, nullptr), '\0');
  DWORD count = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ReadFile(file, text.data(), DWORD(text.size()), &count, nullptr);
  text.resize(count);
  std::erase(text, '\r');
  return text;
}

// Before a start is tried again.
void Empty(HANDLE file)
{
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
}
}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& command)
{
  const Handle output = CreateInheritableTemporaryFile();
  const Handle errors = CreateInheritableTemporaryFile();
  if (!output || !errors)
    return NotRun(command, "a temporary file for its output", DescribeError());

  STARTUPINFOW start = {};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = output.get();
  start.hStdError = errors.get();
  PROCESS_INFORMATION child;
  DWORD error;
  const bool started = StartWindowsProgram(command, start, child, error, [&] {
    const std::string said = ReadFromStart(errors.get());
    std::fprintf(stderr, "Wine could not load %s, which never ran, so it is started once more\n%s",
                 command[0].c_str(), said.c_str());
    Empty(output.get());
    Empty(errors.get());
  });
  if (!started)
  {
    // Under Wine a child that dies while Wine loads it may have said why.
    ProcessResult result = NotRun(command, "CreateProcessW", DescribeError(error));
    result.errors += ReadFromStart(errors.get());
    return result;
  }

  // Wine starts a program of its host apart, with no handle to it: that one is not waited for.
  if (!child.hProcess && RunsUnderWine())
    return {0, {}, {}};

  const Handle process(child.hProcess, CloseHandle);
  const Handle thread(child.hThread, CloseHandle);
  DWORD exit_code = 0;
  if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
    return NotRun(command, "WaitForSingleObject", DescribeError());
  if (!GetExitCodeProcess(process.get(), &exit_code))
    return NotRun(command, "GetExitCodeProcess", DescribeError());
  return {int(exit_code), ReadFromStart(output.get()), ReadFromStart(errors.get())};
}

void KillThisProcess()
{
  TerminateProcess(GetCurrentProcess(), 128 + 9);
  std::abort();
}
}  // namespace Support
