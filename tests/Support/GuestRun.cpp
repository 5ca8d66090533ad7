/*
 * Builds the command line for guestrun from a program, a core and further options, and runs it as
 * a process. A bare file name is looked up in the guest folder, while a path is used as it is.
 * Passed then judges the exit code and the error output.
 */
#include "Support/GuestRun.h"

#include "Support/BuildPaths.h"

namespace Support
{
namespace
{
bool IsPath(std::string_view program)
{
  return program.find_first_of("/\\") != std::string_view::npos;
}
}  // namespace

const std::vector<std::string>& GetCPUCores()
{
  static const std::vector<std::string> cores = {
      "interpreter",
      "cached",
      "jit",
      "static",
  };
  return cores;
}

std::string GetModuleFor(std::string_view core, std::string_view program)
{
  if (core != "static" || program.empty() || IsPath(program))
    return {};
  // "hello.dol" becomes "hello_recomp" plus the suffix; a name without a dot is kept whole.
  return GuestPath(std::string(program.substr(0, program.rfind('.'))) + "_recomp" MODULE_SUFFIX);
}

std::string ResolveGuestProgram(std::string_view program)
{
  return IsPath(program) ? std::string(program) : GuestPath(program);
}

ProcessResult RunGuest(std::string_view program, std::string_view core,
                       const std::vector<std::string>& options)
{
  std::vector<std::string> command = {ProgramPath("guestrun"), "--core", std::string(core)};
  if (const std::string module = GetModuleFor(core, program); !module.empty())
    command.insert(command.end(), {"--module", module});
  command.insert(command.end(), options.begin(), options.end());
  // The program goes last, after the caller's options.
  command.push_back(ResolveGuestProgram(program));
  return RunProcess(command);
}

testing::AssertionResult Passed(const ProcessResult& result)
{
  // An alert need not change the exit code, so the error output is searched as well.
  const bool alerted = result.errors.find("guestrun: alert") != std::string::npos;
  return testing::AssertionResult(result.exit_code == 0 && !alerted)
         << "exit code " << result.exit_code << "\n"
         << result.output << result.errors;
}
}  // namespace Support
