#include "Common/Host/CommandLine.h"

namespace Common
{
std::vector<std::string> GetProgramArguments(int argc, char** argv)
{
  return {argv + (argc > 0), argv + argc};
}
}  // namespace Common
