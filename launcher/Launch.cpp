/*
 * Starts the game in a process of its own and turns an early failure into a message for the
 * player. Launch records the game folder, checks the installation, starts the runner with its
 * output going to the log, and watches it for a while. The exit code from that watch decides the
 * ending: success leaves the window hidden, and anything else brings it back with an explanation.
 * The launcher's state is only read.
 */
#include "launcher/Launch.h"

#include <cstdio>

#include <SDL3/SDL.h>
#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/ScopeGuard.h"

namespace Launcher
{
namespace
{
constexpr u64 WATCH_MS = 15'000;
constexpr u32 POLL_MS = 50;

constexpr int FIRST_JOIN_REFUSAL = 11;
// The position of a text is the runner's exit code minus FIRST_JOIN_REFUSAL, so the order must
// match the runner's codes.
constexpr std::array JOIN_REFUSALS = {
    "The host is running an incompatible netplay build. Both players must use the same release.",
    "The extracted game or recomp module does not match the host. Both players need the same game "
    "revision and release.",
    "All four controller slots are already occupied.",
    "The host has already started the game.",
    "The netplay server is full.",
    "The nickname was rejected by the host.",
};

// Destroying it lets the child run on.
using Process = std::unique_ptr<SDL_Process, decltype(&SDL_DestroyProcess)>;

// Writes to stderr and flushes first, because the message box blocks until the player closes it.
int ReportFailure(const char* title, const std::string& text, SDL_Window* window)
{
  fmt::print(stderr, "{}: {}\n", title, text);
  std::fflush(stderr);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text.c_str(), window);
  return EXIT_FAILURE;
}

// Without a log the child writes to the launcher's own streams.
std::expected<Process, std::string> StartProcess(const std::vector<std::string>& command_line,
                                                 const std::string& log_path)
{
  // These pointers lead into the strings of command_line, which must not change until the process
  // has been created. SDL finds the end of the list by the null pointer.
  std::vector<const char*> arguments;
  for (const std::string& argument : command_line)
    arguments.push_back(argument.c_str());
  arguments.push_back(nullptr);

  // Opening with "wb" empties the log of the previous session. The launcher's handle closes on
  // return, while the child goes on writing through its own.
  const std::unique_ptr<SDL_IOStream, decltype(&SDL_CloseIO)> log(
      SDL_IOFromFile(log_path.c_str(), "wb"), SDL_CloseIO);
  const SDL_PropertiesID properties = SDL_CreateProperties();
  const Common::ScopeGuard destroy_properties([properties] { SDL_DestroyProperties(properties); });
  SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, arguments.data());
  if (log)
  {
    SDL_SetNumberProperty(properties, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER,
                          SDL_PROCESS_STDIO_REDIRECT);
    SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_STDOUT_POINTER, log.get());
    SDL_SetBooleanProperty(properties, SDL_PROP_PROCESS_CREATE_STDERR_TO_STDOUT_BOOLEAN, true);
  }

  Process process(SDL_CreateProcessWithProperties(properties), SDL_DestroyProcess);
  if (!process)
    return std::unexpected(
        fmt::format("Could not start {}: {}", command_line.front(), SDL_GetError()));
  return process;
}

// A runner that outlasts the watch counts as having succeeded. One that a signal has ended has the
// signal's negative number.
int WatchStartUp(SDL_Process* runner)
{
  // Asks every 50 ms, without blocking, for up to 15 seconds. A runner that exits in that time has
  // its code returned at once, so one that quits early with 0 also counts as a success.
  for (const u64 deadline = SDL_GetTicks() + WATCH_MS; SDL_GetTicks() < deadline;
       SDL_Delay(POLL_MS))
  {
    if (int exit_code; SDL_WaitProcess(runner, false, &exit_code))
      return exit_code;
  }
  return EXIT_SUCCESS;
}

void AddNetplayArguments(std::vector<std::string>& arguments, LauncherMode mode,
                         const FrontendSettings& settings)
{
  // Any mode other than HostNetplay is treated as joining, so Solo must not get here.
  if (mode == LauncherMode::HostNetplay)
    arguments.push_back("--netplay-host");
  else
    arguments.insert(arguments.end(), {"--netplay-join", settings.address});
  arguments.insert(arguments.end(), {"--netplay-port", std::to_string(settings.port), "--nickname",
                                     settings.nickname, "--buffer", settings.buffer});
  for (const std::string& controller : settings.controller)
    arguments.insert(arguments.end(), {"--controller", controller});
}
}  // namespace

Outcome CheckInstallation(const LauncherUiState& state)
{
  constexpr std::string_view ADVICE =
      "is missing from this folder. Reinstall the app files next to the launcher.";
  if (!File::IsFile(GetRunnerPath(state.folders.launcher)))
    return std::unexpected(fmt::format("The game runner (BrassvaleRecompRunner) {}", ADVICE));

  const std::string disc_id = state.game_info ? state.game_info->disc_id : "";
  if (!FindModule(disc_id, state.folders.launcher, state.folders.user))
  {
    return std::unexpected(
        fmt::format("The recompiled game module ({}) {}", GetModuleFileName(disc_id), ADVICE));
  }
  return {};
}

// The first entry is the program itself, which StartProcess also names in its error text.
std::vector<std::string> BuildRunnerCommandLine(const LauncherUiState& state, bool wayland)
{
  std::vector<std::string> arguments = {GetRunnerPath(state.folders.launcher),
                                        "--game",
                                        state.game_folder,
                                        "--user-dir",
                                        state.folders.user,
                                        "--core",
                                        state.settings.cpu_core};
  // A save state is loaded only in solo play. A negative index turns into a huge number in the
  // cast and fails the comparison, so the game then starts without one.
  if (state.launch_mode != LauncherMode::Solo)
    AddNetplayArguments(arguments, state.launch_mode, state.settings);
  else if (size_t(state.save_state_index) < state.save_states.size())
    arguments.insert(arguments.end(),
                     {"--load-state", state.save_states[state.save_state_index].path});
  if (wayland)
    arguments.push_back("--wayland");
  return arguments;
}

std::string DescribeRunnerFailure(LauncherMode mode, int exit_code)
{
  if (mode == LauncherMode::Solo)
    return fmt::format("The game process exited with code {}.", exit_code);
  if (mode == LauncherMode::HostNetplay)
    return "Could not create the netplay session. Check the UDP port and firewall settings.";
  // A single comparison covers both ends of the range. Code 13 gives index 2, the text about
  // occupied slots. Code 1 or a signal's negative number wraps around to a huge value and falls
  // through to the general text.
  if (const size_t refusal = size_t(exit_code) - FIRST_JOIN_REFUSAL; refusal < JOIN_REFUSALS.size())
    return JOIN_REFUSALS[refusal];
  return "Could not reach the netplay host. Check the host name, UDP port, and firewall.";
}

int Launch(const LauncherUiState& state, bool wayland, SDL_Window* window)
{
  const Folders& folders = state.folders;
  // Comes first, so the chosen folder is recorded even if the installation then turns out to be
  // incomplete.
  Outcome ready = WriteDefaultGame(folders.launcher, state.game_folder);
  if (ready)
    ready = CheckInstallation(state);
  if (!ready)
    return ReportFailure("Launch failed", ready.error(), window);

  // A failure here does not prevent the launch. It only keeps the message below from pointing to a
  // log.
  const bool has_log_folder = File::CreateDirs(folders.Logs());
  const auto runner = StartProcess(BuildRunnerCommandLine(state, wayland), folders.RunnerLog());
  if (!runner)
    return ReportFailure("Launch failed", runner.error(), window);

  SDL_HideWindow(window);
  const int exit_code = WatchStartUp(runner->get());
  // Returning destroys the process object but not the runner, which plays on without the launcher.
  if (exit_code == EXIT_SUCCESS)
    return EXIT_SUCCESS;

  // The window has to be visible again before the message box opens over it.
  SDL_ShowWindow(window);
  std::string text = DescribeRunnerFailure(state.launch_mode, exit_code);
  if (has_log_folder)
    text += "\n\nDetails were written to:\n" + folders.RunnerLog();
  return ReportFailure("Session failed", text, window);
}
}  // namespace Launcher
