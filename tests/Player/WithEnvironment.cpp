// with_environment NAME=VALUE... -- PROGRAM ARGUMENTS...

#include <cstdio>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_process.h>

#include "Common/Host/CommandLine.h"
#include "Common/Host/Environment.h"

int main(int argc, char** argv)
{
  const std::vector<std::string> arguments = Common::GetProgramArguments(argc, argv);
  auto argument = arguments.begin();
  for (; argument != arguments.end() && *argument != "--"; ++argument)
  {
    const size_t equals = argument->find('=');
    Common::WriteEnvironment(argument->substr(0, equals).c_str(), argument->substr(equals + 1));
  }

  std::vector<const char*> command;
  while (argument != arguments.end() && ++argument != arguments.end())
    command.push_back(argument->c_str());
  if (command.empty())
  {
    std::fputs("usage: with_environment NAME=VALUE... -- PROGRAM ARGUMENTS...\n", stderr);
    return 2;
  }
  command.push_back(nullptr);

  // A program that could not be run says why, and ends with a code that no program of ours gives.
  int exit_code = -1;
  SDL_Process* const process = SDL_CreateProcess(command.data(), false);
  if (!process || !SDL_WaitProcess(process, true, &exit_code))
    std::fprintf(stderr, "with_environment: could not run %s: %s\n", command[0], SDL_GetError());
  SDL_DestroyProcess(process);
  return exit_code;
}
