// Every message that the host sends. A message that ends early is used no further than its last
// whole field: the handlers read into locals and act only when every read succeeded.

#include <algorithm>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/SessionSettings.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace NetPlay
{
namespace
{
// OnStartGame only tests whether the host's region is among these, so their order carries no
// meaning.
constexpr std::array SAVE_REGIONS = {"JAP", "USA", "EUR", "DEV"};
constexpr u32 PING_MESSAGE_MS = 2000;
constexpr u32 PING_MESSAGE_COLOR = 0xFF00FFFF;
}  // namespace

// The first byte picks the handler, which reads the rest of the packet itself. GolfPrepare,
// StopGame, DisableGame, PeerStop and GameDigestAbort act on the id alone, so nothing more is read
// for them.
void NetPlayClient::OnData(sf::Packet& packet)
{
  u8 id_byte = 0;
  packet >> id_byte;
  // The cast accepts whatever byte arrived; a value without a case of its own ends in the default
  // branch, which raises an alert and leaves the connection as it is.
  const MessageID id{id_byte};

  switch (id)
  {
  case MessageID::PlayerJoin:
    OnPlayerJoin(packet);
    break;
  case MessageID::PlayerLeave:
    OnPlayerLeave(packet);
    break;
  case MessageID::ChatMessage:
    OnChatMessage(packet);
    break;
  case MessageID::ChunkedDataStart:
    BeginChunkedTransfer(packet);
    break;
  case MessageID::ChunkedDataPayload:
    AppendChunkedPayload(packet);
    break;
  case MessageID::ChunkedDataEnd:
    FinishChunkedTransfer(packet);
    break;
  case MessageID::ChunkedDataAbort:
    OnChunkedDataAbort(packet);
    break;
  case MessageID::PadData:
    OnPadData(packet);
    break;
  case MessageID::PadHostData:
    OnPadHostData(packet);
    break;
  case MessageID::WiimoteData:
    OnWiimoteData(packet);
    break;
  case MessageID::PadMapping:
    OnPadMapping(packet);
    break;
  case MessageID::WiimoteMapping:
    OnWiimoteMapping(packet);
    break;
  case MessageID::PadBuffer:
    OnPadBuffer(packet);
    break;
  case MessageID::HostInputAuthority:
    OnHostInputAuthority(packet);
    break;
  case MessageID::GolfSwitch:
    OnGolfSwitch(packet);
    break;
  case MessageID::GolfPrepare:
    m_wait_on_input_received = true;
    m_wait_on_input = true;
    break;
  case MessageID::GBAConfig:
    OnGBAConfig(packet);
    break;
  case MessageID::PlayerPadCount:
    OnPlayerPadCount(packet);
    break;
  case MessageID::StartGame:
    OnStartGame(packet);
    break;
  case MessageID::ChangeGame:
    OnChangeGame(packet);
    break;
  case MessageID::StopGame:
  case MessageID::DisableGame:
    OnGameStopped();
    break;
  case MessageID::GameStatus:
    OnGameStatus(packet);
    break;
  case MessageID::PeerStop:
    OnPeerStop();
    break;
  case MessageID::DesyncDetected:
    OnDesyncDetected(packet);
    break;
  case MessageID::Ready:
  case MessageID::NotReady:
    // Both ids carry just a player id, so the new ready state comes from the message id itself.
    OnReadyState(packet, id == MessageID::Ready);
    break;
  case MessageID::Ping:
    OnPing(packet);
    break;
  case MessageID::PlayerPingData:
    OnPlayerPingData(packet);
    break;
  case MessageID::SyncCodes:
    OnSyncCodes(packet);
    break;
  case MessageID::SyncSaveData:
    OnSyncSaveData(packet);
    break;
  case MessageID::ComputeGameDigest:
    OnComputeGameDigest(packet);
    break;
  case MessageID::GameDigestProgress:
  {
    // The cap is applied while the value is still unsigned: 250 is shown as 100, and 0xFFFFFFFF
    // also becomes 100 rather than turning negative in the cast to int.
    PlayerId player = 0;
    u32 progress = 0;
    packet >> player >> progress;
    if (packet)
      m_ui.SetGameDigestProgress(player, int(std::min<u32>(progress, 100)));
    break;
  }
  case MessageID::GameDigestResult:
  case MessageID::GameDigestError:
  {
    // A digest and an error text have the same layout and go to the same UI call, which gets no
    // sign of which of the two it was handed.
    PlayerId player = 0;
    std::string result;
    packet >> player >> result;
    if (packet)
      m_ui.SetGameDigestResult(player, result);
    break;
  }
  case MessageID::GameDigestAbort:
    m_digest_running = false;
    m_ui.AbortGameDigest();
    break;
  default:
    ALERT_WARNING("Unknown message received with id : {0}", id_byte);
    break;
  }
}

// Fills a fresh PlayerInfo and assigns it whole, so a second join with the same pid replaces the
// old entry, including its ready state, ping and pad count.
void NetPlayClient::OnPlayerJoin(sf::Packet& packet)
{
  PlayerInfo player;
  packet >> player.pid >> player.name >> player.revision;
  if (!packet)
    return;
  LOG_INFO(NETPLAY, "Player {} ({}) using {} joined", player.name, player.pid, player.revision);
  {
    // The lock covers just the map; the UI is called after the scope ends.
    const std::lock_guard lock(m_players_mutex);
    m_players[player.pid] = player;
  }
  m_ui.OnPlayerConnect(player.name);
  m_ui.Update();
}

void NetPlayClient::OnPlayerLeave(sf::Packet& packet)
{
  PlayerId id = 0;
  packet >> id;
  // The local player's own entry stays for as long as the connection does.
  if (!packet || id == m_local_id)
    return;
  {
    const std::lock_guard lock(m_players_mutex);
    const auto player = m_players.find(id);
    if (player == m_players.end())
      return;
    LOG_INFO(NETPLAY, "Player {} ({}) left", player->second.name, id);
    // The name is stored in the map entry, so the UI has to be told before the erase below;
    // m_players_mutex is held during this call.
    m_ui.OnPlayerDisconnect(player->second.name);
    m_players.erase(player);
  }
  m_ui.Update();
}

void NetPlayClient::OnChatMessage(sf::Packet& packet)
{
  PlayerId id = 0;
  std::string text;
  packet >> id >> text;
  if (!packet)
    return;
  std::string name;
  {
    // The name is copied out under the lock so that logging and the chat call can run without it.
    const std::lock_guard lock(m_players_mutex);
    name = m_players[id].name;
  }
  LOG_INFO(NETPLAY, "Player {} ({}) wrote: {}", name, id, text);
  m_ui.AppendChat(fmt::format("{}[{}]: {}", name, id, text));
}

// The count is applied only to a player already in the map; for an unknown id nothing is stored,
// though the UI is still refreshed.
void NetPlayClient::OnPlayerPadCount(sf::Packet& packet)
{
  PlayerId id = 0;
  u8 count = 0;
  packet >> id >> count;
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_players_mutex);
    if (const auto player = m_players.find(id); player != m_players.end())
      player->second.pad_count = count;
  }
  m_ui.Update();
}

// Stores the host's choice, then answers with two messages: whether this machine can run the game,
// and which optional features it has.
void NetPlayClient::OnChangeGame(sf::Packet& packet)
{
  SyncIdentifier identifier;
  std::string name;
  ReadSyncIdentifier(packet, identifier);
  packet >> name;
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_game_mutex);
    m_selected_game = identifier;
    m_game_name = name;
  }
  LOG_INFO(NETPLAY, "Game changed to {}", name);
  m_ui.OnGameChanged(identifier, name);
  // SendGameStatus takes m_game_mutex itself and looks up the selected game, so it has to follow
  // the locked block that stores the new selection.
  SendGameStatus();

  sf::Packet features = MakeMessage(MessageID::ClientFeatures);
  // The two flags are told apart by position alone: IPL dump first, FMA second. The host must read
  // them in the same order.
  features << ExpansionInterface::CEXIIPL::HasIPLDump() << Config::Session::UseFMA.Get();
  SendImmediate(features);
}

// Starts from what the UI reports for the selected game file, then lets a missing GBA ROM override
// it. It runs after a game change and after a GBA configuration change, since either can alter the
// answer.
void NetPlayClient::SendGameStatus()
{
  u8 status = GAME_STATUS_UNKNOWN;
  m_ui.FindGameFile(GetSelectedGame(), &status);
  {
    const std::lock_guard lock(m_game_mutex);
    for (size_t pad = 0; pad < 4; ++pad)
    {
      // A slot counts as missing its ROM when it is enabled, the host has a ROM in it and no local
      // path was found. A slot without a ROM never blocks the game.
      if (m_gba_config[pad].enabled && m_gba_config[pad].has_rom &&
          m_settings.gba_rom_paths[pad].empty())
      {
        status = GAME_STATUS_MISSING_GBA_ROM;
      }
    }
  }
  sf::Packet packet = MakeMessage(MessageID::GameStatus);
  packet << status;
  SendImmediate(packet);
}

// Takes the configuration of all four slots at once. They are read into a local array first, so a
// message that ends in the third slot changes none of them.
void NetPlayClient::OnGBAConfig(sf::Packet& packet)
{
  std::array<GBASlotConfig, 4> configs;
  for (GBASlotConfig& config : configs)
    ReadGBASlotConfig(packet, config);
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_game_mutex);
    for (int pad = 0; pad < 4; ++pad)
    {
      // The new configuration is stored even when the check below skips the slot. If just the
      // enabled flag differs, the ROM path found earlier stays valid and no new search is made.
      const GBASlotConfig old = std::exchange(m_gba_config[pad], configs[pad]);
      const GBASlotConfig& config = m_gba_config[pad];
      if (old.has_rom == config.has_rom && old.title == config.title && old.hash == config.hash)
        continue;
      m_ui.OnGBAConfigChanged(pad, config);
      // Without a ROM the path is emptied, so a path from the previous configuration cannot
      // linger.
      m_settings.gba_rom_paths[pad] =
          config.has_rom ? m_ui.FindGBARomPath(config.hash, config.title, pad) : "";
    }
  }
  // The status depends on the ROM paths set above, so it is sent after the loop and outside its
  // lock.
  SendGameStatus();
  UpdateDevices();
  m_ui.Update();
}

// Checks the host's settings in a local StartMessage and adopts them in one move. A refused
// message leaves m_settings, the start token and the initial clock as they were.
void NetPlayClient::OnStartGame(sf::Packet& packet)
{
  std::unique_lock lock(m_game_mutex);
  LOG_INFO(NETPLAY, "Start of game {}", m_game_name);

  StartMessage start;
  if (!ReadStartMessage(packet, start) ||
      std::ranges::find(SAVE_REGIONS, start.settings.save_data_region) == SAVE_REGIONS.end())
  {
    // The lock is given up before the UI is called, here as on the successful path.
    lock.unlock();
    m_ui.OnConnectionError("The host sent incompatible game settings.");
    return;
  }

  // Without synchronised saves the players may hold different save data, so writing is turned off
  // whatever the host asked for.
  if (!start.settings.sync_saves)
    start.settings.save_data_writable = false;
  // Player id 1 is the host's own client; OnSyncSaveData relies on the same rule.
  start.settings.is_hosting = m_local_id == 1;
  // ROM paths belong to this machine. They must be copied into the new settings before the move
  // below replaces m_settings, or the paths found by OnGBAConfig would be lost.
  start.settings.gba_rom_paths = m_settings.gba_rom_paths;
  m_start_token = start.token;
  m_initial_rtc = start.initial_rtc;
  m_settings = std::move(start.settings);

  // Input that a faster machine has already relayed for this game must survive until it runs.
  if (!m_is_running)
  {
    ClearInputQueues();
    for (auto& received : m_first_pad_status_received)
      received = false;
  }
  lock.unlock();
  m_ui.OnGameStarted();
}

void NetPlayClient::OnGameStopped()
{
  LOG_INFO(NETPLAY, "Game stopped");
  StopGame();
  m_ui.OnGameStopped();
}

// Indexing creates an entry when the id is not in the map yet, which is why pid is written along
// with the status.
void NetPlayClient::OnGameStatus(sf::Packet& packet)
{
  PlayerId id = 0;
  u8 status = 0;
  packet >> id >> status;
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_players_mutex);
    PlayerInfo& player = m_players[id];
    player.pid = id;
    player.game_status = status;
  }
  m_ui.Update();
}

void NetPlayClient::OnPeerStop()
{
  // Cleared before the input events are set, so that a thread woken by them finds the game no
  // longer running.
  m_is_running = false;
  SetAllInputEvents();
  m_ui.OnPeerStop();
}

void NetPlayClient::OnDesyncDetected(sf::Packet& packet)
{
  u32 player_word = 0;
  u32 frame = 0;
  packet >> player_word >> frame;
  if (!packet)
    return;
  const PlayerId id = u8(player_word);
  std::string name = "??";
  {
    const std::lock_guard lock(m_players_mutex);
    if (const auto player = m_players.find(id); player != m_players.end())
      name = player->second.name;
  }
  LOG_INFO(NETPLAY, "Player {} ({}) desynced!", name, id);
  m_ui.OnDesync(frame, name);
}

void NetPlayClient::OnReadyState(sf::Packet& packet, bool ready)
{
  PlayerId id = 0;
  packet >> id;
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_players_mutex);
    if (const auto player = m_players.find(id); player != m_players.end())
      player->second.ready = ready;
  }
  m_ui.Update();
}

void NetPlayClient::OnPing(sf::Packet& packet)
{
  u32 token = 0;
  packet >> token;
  if (!packet)
    return;
  sf::Packet pong = MakeMessage(MessageID::Pong);
  // The token goes back unchanged, so that the host can match the answer to its ping.
  pong << token;
  SendImmediate(pong);
}

void NetPlayClient::OnPlayerPingData(sf::Packet& packet)
{
  PlayerId id = 0;
  u32 ping = 0;
  packet >> id >> ping;
  if (!packet)
    return;
  // The overlay shows the slowest connection, not the one just reported: with pings of 40, 85 and
  // 60 it reads 85. The maximum is taken under the same lock as the update, so it includes the new
  // value.
  u32 largest = 0;
  {
    const std::lock_guard lock(m_players_mutex);
    PlayerInfo& player = m_players[id];
    player.pid = id;
    player.ping = ping;
    for (const auto& [other_id, other] : m_players)
      largest = std::max(largest, other.ping);
  }
  if (Config::Graphics::ShowNetPlayPing.Get())
    OSD::AddTypedMessage(OSD::MessageType::NetPlayPing, fmt::format("Ping: {}", largest),
                         PING_MESSAGE_MS, PING_MESSAGE_COLOR);
  m_ui.Update();
}
}  // namespace NetPlay
