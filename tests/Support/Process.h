// Runs a program to its end and collects what it has printed.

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
}  // namespace Support
