// The program's arguments as UTF-8, which those that Windows gives to main are not.

#pragma once

#include <string>
#include <vector>

namespace Common
{
// Without the program's own name.
std::vector<std::string> GetProgramArguments(int argc, char** argv);
}  // namespace Common
