/*
 * Builds the result of a failed run: exit_code keeps its default of -1, and errors names the
 * command, step and reason.
 */
#include "Support/Process.h"

namespace Support
{
ProcessResult NotRun(const std::vector<std::string>& command, std::string_view what_failed,
                     std::string_view reason)
{
  std::string text = "could not run";
  for (const std::string& argument : command)
    text.append(" ").append(argument);
  text.append(": ").append(what_failed).append(": ").append(reason).append("\n");
  return {.errors = std::move(text)};
}
}  // namespace Support
