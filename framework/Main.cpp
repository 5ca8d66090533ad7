// The runner's start-up: from the command line and the launcher's files to a checked request, which
// the runtime then plays.

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "Common/FileUtil.h"
#include "Common/Host/CommandLine.h"
#include "Common/Host/Environment.h"
#include "UICommon/GameRoot.h"
#include "UICommon/HostProcess.h"
#include "framework/CommandLine.h"
#include "framework/Netplay/NetplayDriver.h"
#include "framework/Runtime.h"
#include "framework/StopSignals.h"

namespace lumenforge
{
namespace
{
// Tells a command line that could not be parsed from failures further on, which exit with
// EXIT_FAILURE or a netplay code.
constexpr int EXIT_BAD_USAGE = 2;

int Refuse(std::string_view reason, int exit_code = EXIT_FAILURE)
{
  fmt::print(stderr, "error: {}\n", reason);
  return exit_code;
}

// On processors whose cores have caches of different sizes, the game runs best on the largest.
void PinToLargestCache()
{
  const std::vector<HostProcess::Cache> caches = HostProcess::ListLevel3Caches();
  if (caches.empty())
    return;
  // The maximum of an empty range is undefined, hence the check above. Among caches of equal size
  // the first one listed wins.
  const HostProcess::Cache largest = std::ranges::max(caches, {}, &HostProcess::Cache::size);
  if (HostProcess::SetAffinity(largest.processors))
    fmt::print("[perf] running on the processors {:#x}, which share the largest cache\n",
               largest.processors);
}

// A profile that is in place is the player's, and only --controller replaces it.
Outcome PrepareControllerProfile(const RunnerOptions& options, const RunRequest& request)
{
  // The devices come from the first source that has some: --controller, a profile already in
  // place, config.ini, and finally the keyboard. A profile in place ends the search without being
  // rewritten, so changing the controllers in config.ini has no effect until that profile is gone.
  std::vector<std::string> devices = options.controllers;
  if (devices.empty() && ControllerProfileExists(request.user_directory))
    return {};
  if (devices.empty())
    devices = request.settings.controller;
  if (devices.empty())
    devices.emplace_back(KEYBOARD_DEVICE);

  const auto written =
      WriteControllerProfile(request.user_directory, devices, request.settings.controller_layout);
  return written ? Outcome() : std::unexpected(written.error());
}

Outcome ChooseSettings(const RunnerOptions& options, RunRequest& request)
{
  // Replaces the settings as a whole, so it has to come before the command line's own choices are
  // laid over them.
  request.settings = LoadFrontendSettings(request.user_directory, true);
  if (!request.settings.error.empty())
    return std::unexpected("invalid config.ini: " + request.settings.error);

  if (!options.core.empty())
    request.settings.cpu_core = options.core;
  if (!options.graphics.empty())
    request.settings.backend = options.graphics;
  // The flag can only add silence: without --mute, a mute from config.ini stays.
  request.settings.mute |= options.mute;
  // Asked only after --core has been stored, so that the variable reflects the final choice of
  // core.
  Common::WriteEnvironment("LUMENFORGE_STATICRECOMP", request.UsesStaticCore() ? "1" : "0");
  return {};
}

// A disc image named in the environment takes the place of the game folder's main DOL. ChooseGame
// calls this only after the folder has passed validation, so an image doesn't make up for a bad
// folder.
Outcome ChooseBootPath(RunRequest& request)
{
  const std::optional<std::string> image = Common::ReadEnvironment("KV_BOOT_ISO");
  if (image && !File::IsFile(*image))
    return std::unexpected(fmt::format("the disc image {} does not exist", *image));
  request.boot_path = image.value_or(GetMainDOLPath(request.game_folder));
  return {};
}

Outcome ChooseGame(const RunnerOptions& options, RunRequest& request)
{
  const std::string launcher_folder = GetLauncherDirectory();
  // Has to precede reading the default game, since an interrupted import may concern that very
  // folder. A message from the recovery is printed but doesn't stop the start.
  if (const std::string recovered = RecoverInterruptedImport(launcher_folder); !recovered.empty())
    fmt::print(stderr, "{}\n", recovered);
  request.game_folder = options.game.empty() ? ReadDefaultGame(launcher_folder) : options.game;
  const GameRootResult game = ValidatePinnedGameRoot(request.game_folder);
  if (game)
  {
    request.title = options.title.empty() ? game->title : options.title;
    return ChooseBootPath(request);
  }

  // Nobody named a game and the default is the launcher's own folder, so advice on importing helps
  // more than a validation error about that folder.
  if (options.game.empty() && request.game_folder == JoinPath(launcher_folder, ""))
    return std::unexpected(
        "no game has been imported; start BrassvaleRecomp, or name a folder with --game");
  return std::unexpected(fmt::format("can't play {}: {}", request.game_folder, game.error()));
}

Outcome ChooseModule(const RunnerOptions& options, RunRequest& request)
{
  if (!request.UsesStaticCore())
    return {};

  // A module named by --module, or else by the environment, must exist; a wrong path is an error
  // and doesn't fall back to the search below. FindModule runs only when neither names one.
  request.module =
      options.module.empty() ? Common::ReadEnvironment("STATICRECOMP_MODULE") : options.module;
  if (request.module && !File::IsFile(*request.module))
    return std::unexpected(fmt::format("the module {} does not exist", *request.module));
  if (!request.module)
    request.module = FindModule(PINNED_DISC_ID, GetLauncherDirectory(), request.user_directory);
  if (request.module || options.allow_interpreter)
    return {};
  return std::unexpected(
      fmt::format("the recompiled module {} is missing; put it beside this program, "
                  "or play with --core jit or --allow-interpreter",
                  GetModuleFileName(PINNED_DISC_ID)));
}

int RunnerMain(const std::vector<std::string>& arguments)
{
  const std::expected<RunnerOptions, std::string> options = ParseCommandLine(arguments);
  if (!options)
    return Refuse(options.error(), EXIT_BAD_USAGE);
  if (options->help)
  {
    fmt::print("{}", USAGE);
    return EXIT_SUCCESS;
  }

  RunRequest request{.user_directory =
                         options->user_dir.empty() ? GetUserDirectory() : options->user_dir,
                     .audio_backend = options->audio,
                     .save_state = options->load_state,
                     .headless = options->headless};
  // The order matters: ChooseModule asks which core is in use, which ChooseSettings has settled by
  // then. The first step to fail ends the run with its message.
  for (const auto step : {ChooseSettings, ChooseGame, ChooseModule})
  {
    if (const Outcome outcome = step(*options, request); !outcome)
      return Refuse(outcome.error());
  }
  // Needs the loaded settings, which supply the controllers and the layout when the command line
  // names none.
  if (const Outcome profile = PrepareControllerProfile(*options, request); !profile)
    return Refuse(profile.error());
  AllowSteamVirtualGamepads();
  if (options->netplay_host || !options->netplay_join.empty())
    return RunNetplaySession(*options, std::move(request));

  Runtime runtime(std::move(request));
  Outcome outcome = runtime.Initialize();
  if (outcome)
  {
    // Lives only in this block, so the handler is gone before the runtime it refers to is
    // destroyed. The outcome is declared outside in order to survive it.
    const StopSignals signals([&runtime] { runtime.RequestStop(); });
    outcome = runtime.Run();
  }
  return outcome ? EXIT_SUCCESS : Refuse(outcome.error());
}
}  // namespace
}  // namespace lumenforge

// The function-level try turns an exception that escapes start-up or play into a message and a
// plain failure code.
int main(int argc, char** argv)
try
{
  // Both streams go to the launcher's log, which has to be complete even after a crash.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  HostProcess::HideOwnConsole();
  // Only the exact value 1 turns this on. It happens before RunnerMain, so that the whole of the
  // run is covered.
  if (Common::ReadEnvironment("LUMENFORGE_CACHE_AFFINITY") == "1")
    lumenforge::PinToLargestCache();
  return lumenforge::RunnerMain(Common::GetProgramArguments(argc, argv));
}
catch (const std::exception& exception)
{
  std::fprintf(stderr, "fatal error: %s\n", exception.what());
  return EXIT_FAILURE;
}
