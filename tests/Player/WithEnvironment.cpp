// with_environment NAME=VALUE... -- PROGRAM ARGUMENTS...

#include <cstdio>
#include <memory>

#include <windows.h>

#include "Common/Host/CommandLine.h"
#include "Common/Host/Environment.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Text/StringUtil.h"
#include "Support/WindowsStart.h"

namespace
{
using Handle = std::unique_ptr<void, decltype(&CloseHandle)>;

// The program has this one's input and output.
STARTUPINFOW InheritedStandardHandles()
{
  // Value-initialised, so that the fields not set here are zero; cb must hold the structure's size
  // for Windows to accept it.
  STARTUPINFOW start = {};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A child can use these handles only if they are marked inheritable, which a handle need not be
  // by default.
  for (const HANDLE handle : {start.hStdInput, start.hStdOutput, start.hStdError})
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return start;
}
}  // namespace

// Exits with 2 when no program is named and with -1 when it could not be started or waited for;
// otherwise the program's own code is passed on.
int main(int argc, char** argv)
{
  const std::vector<std::string> arguments = Common::GetProgramArguments(argc, argv);
  auto argument = arguments.begin();
  for (; argument != arguments.end() && *argument != "--"; ++argument)
  {
    // Splits at the first equals sign, so the value may hold more of them: A=b=c sets A to b=c.
    const size_t equals = argument->find('=');
    Common::WriteEnvironment(argument->substr(0, equals).c_str(), argument->substr(equals + 1));
  }

  std::vector<std::string> command;
  // The first step passes over the --, and the check before it keeps an iterator already at the
  // end from moving. A later -- goes to the program as an argument.
  while (argument != arguments.end() && ++argument != arguments.end())
    command.push_back(*argument);
  if (command.empty())
  {
    std::fputs("usage: with_environment NAME=VALUE... -- PROGRAM ARGUMENTS...\n", stderr);
    return 2;
  }

  // A program that could not be run says why, and ends with a code that no program of ours gives.
  STARTUPINFOW start = InheritedStandardHandles();
  PROCESS_INFORMATION child;
  DWORD error;
  const bool started = Support::StartWindowsProgram(command, start, child, error, [&] {
    std::fprintf(stderr,
                 "with_environment: Wine could not load %s, which never ran, so it is "
                 "started once more\n",
                 command[0].c_str());
  });
  if (!started)
  {
    std::fprintf(stderr, "with_environment: could not run %s: %s (error %lu)\n", command[0].c_str(),
                 std::string(StripWhitespace(GetWin32ErrorString(error))).c_str(), error);
    return -1;
  }
  const Handle process(child.hProcess, CloseHandle);
  const Handle thread(child.hThread, CloseHandle);
  DWORD exit_code;
  // The code is read only after the wait, since a process still running reports STILL_ACTIVE in
  // place of an exit code.
  if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED ||
      !GetExitCodeProcess(process.get(), &exit_code))
  {
    std::fprintf(stderr, "with_environment: could not wait for %s (error %lu)\n",
                 command[0].c_str(), GetLastError());
    return -1;
  }
  return int(exit_code);
}
