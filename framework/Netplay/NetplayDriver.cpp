/*
 * Runs one netplay session from the options to the end of the game. It describes the local game,
 * prepares the runtime, and, when hosting, opens a server that the host's own client then joins
 * over the loopback address like any other player. The lobby, with or without a window, holds the
 * session until the game starts; the boot data then passes from the session's UI to the runtime,
 * which plays it. One stop flag ends the waiting and a stop request to the runtime ends the play,
 * so both are always raised together.
 */
#include "framework/Netplay/NetplayDriver.h"

#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "Common/Crypto/SHA1.h"
#include "Common/FileUtil.h"
#include "Common/Version.h"
#include "Core/Boot/BootParameters.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"
#include "DiscIO/Volume.h"
#include "UICommon/GameRoot.h"
#include "framework/Netplay/LobbyWindow.h"
#include "framework/Netplay/SessionUI.h"
#include "framework/Runtime.h"
#include "framework/StopSignals.h"

namespace lumenforge
{
namespace
{
using namespace std::chrono_literals;
using NetPlay::ConnectionCode;

constexpr auto LOBBY_POLL = 50ms;
// Refusals that get an exit code of their own, so that whoever started the runner can tell them
// apart without reading the log.
constexpr std::array EXIT_CODES = {
    std::pair{ConnectionCode::VersionMismatch, 11},
    std::pair{ConnectionCode::CompatibilityMismatch, 12},
    std::pair{ConnectionCode::NoControllerSlot, 13},
    std::pair{ConnectionCode::GameRunning, 14},
    std::pair{ConnectionCode::ServerFull, 15},
    std::pair{ConnectionCode::NameTooLong, 16},
};

// Takes the whole text as a number from 1 to MAX_PAD_BUFFER. "8" gives 8, while "8x" fails because
// parsing stops short of the end, and "0" fails on the range. "auto" has no digits and so gives
// nothing, which the host takes as the automatic buffer.
std::optional<u32> FixedPadBuffer(std::string_view text)
{
  u32 frames = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
  if (error != std::errc{} || end != text.data() + text.size() || frames < 1 ||
      frames > NetPlay::MAX_PAD_BUFFER)
  {
    return std::nullopt;
  }
  return frames;
}

int Fail(std::string_view reason)
{
  fmt::print(stderr, "error: {}\n", reason);
  return EXIT_FAILURE;
}

struct Game
{
  NetPlay::SyncIdentifier identifier;
  std::shared_ptr<UICommon::GameFile> file;
  std::string name;
  std::string compatibility;
};

// The module's files differ between the hosts, so its digest covers what it compiled rather than
// the machine code it compiled that to: the record's guest addresses, ranges and chunk hashes.
std::string ModuleDigest(const RunRequest& request)
{
  if (!request.module)
    return "none";
  // A module that can't be loaded gives the same text as having none.
  const auto module = RecompiledModule::Load(*request.module, PINNED_DISC_ID);
  if (!module)
    return "none";

  const StaticRecompModuleInfo& record = module->GetRecord();
  const std::unique_ptr<SHA1::Context> digest = SHA1::CreateContext();
  // Each value is fed in as eight bytes, lowest first, so the digest doesn't depend on the
  // machine's byte order or the field's width: 0x0102 becomes 02 01 and six zeros.
  const auto add = [&digest](u64 value) {
    std::array<u8, 8> bytes;
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = u8(value >> (8 * i));
    digest->Update(bytes);
  };
  const auto add_ranges = [&add](const StaticRecompRange* ranges, u64 count) {
    // The count goes in ahead of the ranges, so two lists can't blend: one range followed by two
    // differs from two followed by one. The order of all these calls is part of the digest, and
    // changing it changes the result for the same module.
    add(count);
    for (const StaticRecompRange& range : std::span(ranges, u32(count)))
    {
      add(range.start);
      add(range.end);
    }
  };
  add(record.abi_version);
  add(record.cpu_abi_version);
  digest->Update(std::string_view(record.game_id, sizeof(record.game_id)));
  add(record.entry);
  add_ranges(record.code_ranges, record.code_range_count);
  add_ranges(record.smc_ranges, record.smc_range_count);
  add_ranges(record.chunk_ranges, record.chunk_range_count);
  // There is one hash for each chunk range, so their count has already gone in with the ranges.
  for (const u64 hash : std::span(record.chunk_hashes, u32(record.chunk_range_count)))
    add(hash);
  add(record.rel_module_count);
  for (const StaticRecompRelModule& rel :
       std::span(record.rel_modules, u32(record.rel_module_count)))
  {
    for (const u32 value : {rel.module_id, rel.version, rel.num_sections, rel.section_info_offset,
                            rel.relative_limit})
    {
      add(value);
    }
    for (const StaticRecompRelSection& section :
         std::span(rel.section_ranges, rel.section_range_count))
    {
      for (const u32 value :
           {section.module_id, section.section_index, section.address, section.size})
        add(value);
    }
  }
  return SHA1::DigestToString(digest->Finish());
}

std::optional<Game> DescribeGame(const RunRequest& request)
{
  // The identity comes from whatever will be booted, which may be a disc image, while the DOL's
  // digest comes from the game folder. Both have to be readable.
  const std::unique_ptr<DiscIO::Volume> volume = DiscIO::CreateVolume(request.boot_path);
  const GameRootResult root = ValidatePinnedGameRoot(request.game_folder);
  if (!volume || !root)
    return std::nullopt;

  Game game;
  // A volume that reports no revision or disc number counts as 0.
  game.identifier = {.game_id = volume->GetGameID(),
                     .revision = volume->GetRevision().value_or(0),
                     .disc_number = volume->GetDiscNumber().value_or(0),
                     .sync_hash = volume->GetSyncHash()};
  game.file = std::make_shared<UICommon::GameFile>(UICommon::GameFile{
      .game_id = game.identifier.game_id,
      .revision = game.identifier.revision,
      .region = volume->GetRegion(),
      .file_path = request.boot_path,
  });
  game.name = request.title;
  // Joins game, executable, program version and module into one text, so a difference in any of
  // them shows. A player with a module and one without, whose last part is "none", therefore don't
  // match.
  game.compatibility =
      fmt::format("{} rev {} {}|{}|{}", game.identifier.game_id, game.identifier.revision,
                  root->dol_digest, GetVersionDescription(), ModuleDigest(request));
  return game;
}

int ExitCodeFor(const NetPlay::NetPlayClient& client)
{
  const std::optional<ConnectionCode> code = client.GetConnectionCode();
  for (const auto& [refusal, exit_code] : EXIT_CODES)
  {
    // An empty code equals none of the entries, so a failure without a stated refusal falls
    // through to EXIT_FAILURE.
    if (code == refusal)
      return exit_code;
  }
  return EXIT_FAILURE;
}

// Every player marks itself ready once the host knows that it has the game; the host starts as
// soon as every player is.
bool WaitInLobby(NetPlay::NetPlayClient& client, NetPlay::NetPlayServer* server, SessionUI& ui,
                 const std::atomic<bool>& stop)
{
  bool ready_sent = false;
  bool start_requested = false;
  while (!ui.HasGameStarted())
  {
    if (stop || !client.IsConnected() || ui.WasStopped())
      return false;
    if (!ready_sent)
    {
      for (const NetPlay::PlayerInfo& player : client.GetPlayers())
      {
        // Only this player's own entry counts, and only once it has a controller as well as the
        // game. Readiness is then sent a single time.
        if (client.IsLocalPlayer(player.pid) &&
            player.game_status == NetPlay::GAME_STATUS_SAME_GAME && player.pad_count != 0)
        {
          client.SetReady(true);
          ready_sent = true;
        }
      }
    }
    if (server && !start_requested && server->CanStartGame())
      start_requested = server->RequestStartGame();
    // The request was accepted, but the server is neither starting nor running, so that start came
    // to nothing. Clearing the flag lets a later pass try again.
    if (server && start_requested && !server->IsRunning() && !server->IsStartPending())
      start_requested = false;
    std::this_thread::sleep_for(LOBBY_POLL);
  }
  return true;
}
}  // namespace

bool IsValidPadBuffer(std::string_view text)
{
  return text == "auto" || FixedPadBuffer(text);
}

int RunNetplaySession(const RunnerOptions& options, RunRequest request)
{
  const bool hosting = options.netplay_host;
  // Zero stands for a port that was not given, which leaves the one from config.ini.
  const u16 port = u16(options.netplay_port ? options.netplay_port : request.settings.port);
  const std::string nickname =
      options.nickname.empty() ? request.settings.nickname : options.nickname;
  const std::string buffer = options.buffer.empty() ? request.settings.buffer : options.buffer;
  // Checked for joining players too, although only the host uses the value.
  if (!IsValidPadBuffer(buffer))
    return Fail("the pad buffer must be auto or 1 to 20");

  const std::optional<Game> game = DescribeGame(request);
  if (!game)
    return Fail(fmt::format("can't read the game in {}", request.game_folder));
  // Set before the server and the client exist, so that it is in place for the first handshake.
  NetPlay::SetCompatibilityText(game->compatibility);

  // Read now because the request is moved into the runtime on the next line.
  const bool headless = request.headless;
  Runtime runtime(std::move(request));
  if (const Outcome initialized = runtime.Initialize(); !initialized)
    return Fail(initialized.error());

  SessionUI ui(hosting, game->identifier, game->file);
  std::atomic<bool> stop = false;
  ui.SetStopHandler([&runtime, &stop] {
    stop = true;
    runtime.RequestStop();
  });
  // Declared after the runtime and the flag, so it is destroyed before either of the things its
  // handler refers to.
  const StopSignals signals([&runtime, &stop] {
    stop = true;
    runtime.RequestStop();
  });

  // Stays null for a joining player, which is how both lobbies tell who may start the game.
  std::unique_ptr<NetPlay::NetPlayServer> server;
  if (hosting)
  {
    server =
        std::make_unique<NetPlay::NetPlayServer>(port, false, ui, NetPlay::NetTraversalConfig{});
    if (!server->is_connected)
      return Fail(fmt::format("can't host on UDP port {}; is it taken?", port));
    server->SetHostInputAuthority(false);
    if (const std::optional<u32> frames = FixedPadBuffer(buffer))
      server->AdjustPadBufferSize(*frames);
    else
      server->SetAutoPadBuffer(true);
    server->SetSelectedTitleIsWii(game->file->IsWii());
    server->ChangeGame(game->identifier, game->name);
    fmt::print("[netplay] hosting on UDP port {}\n", server->GetPort());
  }

  const std::string address = hosting ? "127.0.0.1" : options.netplay_join;
  // One controller when the command line names none, and at most four: six names still give 4.
  const u8 controllers = u8(std::clamp<size_t>(options.controllers.size(), 1, 4));
  NetPlay::NetPlayClient client(address, hosting ? server->GetPort() : port, ui, nickname, {},
                                controllers);
  // The UI is already passed to the client's constructor, so it can only learn of the client
  // afterwards.
  ui.SetClient(&client);
  if (!client.IsConnected())
    return hosting ? EXIT_FAILURE : ExitCodeFor(client);

  // Without a window, every player is ready as soon as the host knows that it has the game.
  const bool started = headless ? WaitInLobby(client, server.get(), ui, stop)
                                : RunNetplayLobby(client, server.get(), ui, stop);
  if (!started)
  {
    // An error stored by the session explains why the lobby ended. Without one the player simply
    // left, which counts as success.
    if (const std::optional<std::string> error = ui.TakeError())
      return Fail(*error);
    return EXIT_SUCCESS;
  }

  client.StartGame(game->file->file_path);
  // The boot data is there to take only after StartGame; without it there is no session to boot.
  const std::unique_ptr<BootSessionData> boot = ui.TakeBootData();
  if (!boot)
    return Fail("the netplay game could not be started");
  runtime.SetBootSession(*boot);
  fmt::print("[netplay] the game has started\n");
  const Outcome played = runtime.Run();

  // A player who leaves ends the game for everybody; the host hears of it before the disconnect.
  ui.SetStopHandler({});
  // Skipped when the session has already been stopped, since there is then no game left to end for
  // the others.
  if (!ui.WasStopped())
    client.RequestStopGame();
  client.StopGame();
  return played ? EXIT_SUCCESS : Fail(played.error());
}
}  // namespace lumenforge
