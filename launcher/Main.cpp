// The launcher takes one of three roads: importing a disc, editing config.ini, or its window.

#include <cstdio>

#include <SDL3/SDL_messagebox.h>
#include <fmt/core.h>

#include "Common/Host/CommandLine.h"
#include "UICommon/GameRoot.h"
#include "UICommon/HostProcess.h"
#include "launcher/DiscImport.h"
#include "launcher/SetCommand.h"
#include "launcher/UI/Window.h"

namespace Launcher
{
namespace
{
// Differs from EXIT_FAILURE, so a calling script can tell bad settings from a failed import.
constexpr int EXIT_BAD_SETTINGS = 2;

struct Options
{
  WindowOptions window;
  std::vector<std::string> assignments;
  std::optional<std::string> image;
};

// What is not understood is ignored.
Options ParseOptions(const std::vector<std::string>& arguments)
{
  Options options;
  for (auto argument = arguments.begin(); argument != arguments.end(); ++argument)
  {
    // An option that needs a value is ignored when it comes last. Otherwise the next argument is
    // taken as the value, even if it looks like an option itself. --set may be repeated and
    // collects its values; of --x11 and --wayland the later one wins.
    const bool has_value = argument + 1 != arguments.end();
    if (*argument == "-X11" || *argument == "--x11")
      options.window.wayland = false;
    else if (*argument == "--wayland")
      options.window.wayland = true;
    else if (*argument == "--play")
      options.window.play = true;
    else if (*argument == "--set" && has_value)
      options.assignments.push_back(*++argument);
    else if (*argument == "--extract" && has_value)
      options.image = *++argument;
  }
  return options;
}

int ImportHeadless(const std::string& image, const std::string& launcher_folder)
{
  ExtractionState state;
  // ExtractDisc only ever clears this flag, so the caller has to set it.
  state.busy = true;
  state.print_progress = true;
  if (!ExtractDisc(image, launcher_folder, state))
  {
    fmt::print(stderr, "extraction failed: {}\n", state.error);
    return EXIT_FAILURE;
  }
  // A successful import has filled in result_folder. It ran on this thread and is over, so the
  // state can be read without the lock.
  fmt::print("{}: {}\n", state.message, *state.result_folder);
  return EXIT_SUCCESS;
}

int LauncherMain(const std::vector<std::string>& arguments)
{
  HostProcess::HideOwnConsole();
  const Options options = ParseOptions(arguments);
  const Folders folders{GetUserDirectory(), GetLauncherDirectory()};
  // Runs before any of the three roads is taken, so that none of them meets a half-finished
  // import.
  if (const std::string recovered = RecoverInterruptedImport(folders.launcher); !recovered.empty())
    fmt::print(stderr, "{}\n", recovered);
  if (options.image)
    return ImportHeadless(*options.image, folders.launcher);

  FrontendSettings settings = LoadFrontendSettings(folders.user, true);
  // Invalid settings also stop --set, before any assignment is applied. In that case the error
  // goes to stderr alone, and no message box holds up a script.
  if (!settings.error.empty())
  {
    fmt::print(stderr, "invalid config.ini: {}\n", settings.error);
    if (options.assignments.empty())
    {
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Invalid Brassvale Recomp config.ini",
                               settings.error.c_str(), nullptr);
    }
    return EXIT_BAD_SETTINGS;
  }

  if (!options.assignments.empty())
  {
    settings = ApplyAssignments(folders.user, options.assignments);
    if (!settings.error.empty())
    {
      fmt::print(stderr, "{}\n", settings.error);
      return EXIT_BAD_SETTINGS;
    }
    fmt::print("settings saved: {}\n", GetFrontendSettingsPath(folders.user));
    // With --play as well, the launcher goes on to the window with the settings just saved.
    if (!options.window.play)
      return EXIT_SUCCESS;
  }
  return RunWindow(folders, std::move(settings), options.window);
}
}  // namespace
}  // namespace Launcher

int main(int argc, char** argv)
{
  return Launcher::LauncherMain(Common::GetProgramArguments(argc, argv));
}
