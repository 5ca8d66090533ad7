/*
 * Runs a child with its output and errors sent to two temporary files, waits for it, then reads
 * both files back. Since files take the place of pipes, the child cannot stall on a full pipe
 * while this process only waits. A system call that fails on the way ends in NotRun.
 */
#include "Support/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include <signal.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/Host/ErrorText.h"
#include "Support/BuildPaths.h"

namespace Support
{
namespace
{
using TemporaryFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadFromStart(std::FILE* file)
{
  // The child writes through duplicates of this descriptor, which share its file offset, so the
  // offset stands at the end of what was written.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (const size_t count = std::fread(buffer, 1, sizeof(buffer), file))
    text.append(buffer, count);
  return text;
}

// This program's environment, and for a program built with the race checker the races of the
// software drivers to ignore, as test programs have them built in, unless it is told otherwise.
std::vector<std::string> ChildEnvironment()
{
  std::vector<std::string> variables;
  bool has_race_options = false;
  for (char** variable = environ; *variable != nullptr; ++variable)
  {
    has_race_options |= std::string_view(*variable).starts_with("TSAN_OPTIONS=");
    variables.emplace_back(*variable);
  }
  if (!has_race_options)
    variables.push_back("TSAN_OPTIONS=suppressions=" +
                        SourcePath("tests/Support/software_drivers.tsan"));
  return variables;
}

// The pointers borrow from `texts`, which must outlive them and stay unchanged. The null at the
// end marks where the list stops for posix_spawnp.
std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
  std::vector<char*> pointers;
  for (const std::string& text : texts)
    pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}
}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& command)
{
  const TemporaryFile output(std::tmpfile(), std::fclose);
  const TemporaryFile errors(std::tmpfile(), std::fclose);
  if (!output || !errors)
    return NotRun(command, "tmpfile", LastStrerrorString());

  const std::vector<char*> arguments = Pointers(command);
  const std::vector<std::string> environment = ChildEnvironment();
  const std::vector<char*> variables = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(output.get()), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors.get()), STDERR_FILENO);
  pid_t child;
  // The error comes back as the return value, not in errno, hence the different way to get its
  // text below.
  const int error =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    return NotRun(command, "posix_spawnp", std::generic_category().message(error));

  int status;
  pid_t waited;
  // A signal handled by this process can interrupt the wait while the child still runs.
  do
    waited = waitpid(child, &status, 0);
  while (waited == -1 && errno == EINTR);
  if (waited != child)
    return NotRun(command, "waitpid", LastStrerrorString());
  // A child killed by signal 9 gives 128 + 9 = 137.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          ReadFromStart(output.get()), ReadFromStart(errors.get())};
}

bool RunsUnderWine()
{
  return false;
}

void KillThisProcess()
{
  kill(getpid(), SIGKILL);
  // kill is not declared as never returning, so this keeps the promise of [[noreturn]].
  std::abort();
}
}  // namespace Support
