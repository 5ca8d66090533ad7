// Runs a program to its end and collects what it has printed, or ends this one abruptly.

#pragma once

#include <string>
#include <vector>

namespace Support
{
struct ProcessResult
{
  // -1 when the program could not be started; 128 and the signal's number when one has killed it.
  int exit_code = -1;
  std::string output;
  std::string errors;
};

// `command` is the program's path and then its arguments.
ProcessResult RunProcess(const std::vector<std::string>& command);

// Ends this process at once, as the system's kill would from outside: nothing is flushed or
// destroyed. Its exit code is that of a process killed by signal 9.
[[noreturn]] void KillThisProcess();
}  // namespace Support
