// Runs a program to its end and collects what it has printed, or ends this one abruptly.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Support
{
struct ProcessResult
{
  // -1 when the program could not be started, and then `errors` says why; 128 and the signal's
  // number when one has killed it.
  int exit_code = -1;
  std::string output;
  std::string errors;
};

// `command` is the program's path and then its arguments. Under Wine a program of the host (one
// that is not a Windows program) is started apart and not waited for, and its exit code reads 0.
ProcessResult RunProcess(const std::vector<std::string>& command);

// Whether this is a Windows program that runs under Wine.
bool RunsUnderWine();

// The result of a program that could not be run because `what_failed` (most often a system call)
// failed, for the system's own `reason`.
ProcessResult NotRun(const std::vector<std::string>& command, std::string_view what_failed,
                     std::string_view reason);

// Ends this process at once, as the system's kill would from outside: nothing is flushed or
// destroyed. Its exit code is that of a process killed by signal 9.
[[noreturn]] void KillThisProcess();
}  // namespace Support
