#include "Support/Process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <signal.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Support
{
namespace
{
using TemporaryFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadFromStart(std::FILE* file)
{
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (const size_t count = std::fread(buffer, 1, sizeof(buffer), file))
    text.append(buffer, count);
  return text;
}
}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& command)
{
  const TemporaryFile output(std::tmpfile(), std::fclose);
  const TemporaryFile errors(std::tmpfile(), std::fclose);
  if (!output || !errors)
    return {};

  std::vector<char*> arguments;
  for (const std::string& argument : command)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(output.get()), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors.get()), STDERR_FILENO);
  pid_t child;
  const int error =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  int status;
  if (error != 0 || waitpid(child, &status, 0) != child)
    return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          ReadFromStart(output.get()), ReadFromStart(errors.get())};
}

void KillThisProcess()
{
  kill(getpid(), SIGKILL);
  std::abort();
}
}  // namespace Support
