/*
 * Joins a netplay session as a client: it connects to the host directly or through a traversal
 * server, shakes hands, then runs a network thread for as long as the connection lasts. That
 * thread services the ENet host and passes each received packet to OnData. Once it runs, other
 * code sends by putting packets in a locked queue and waking the thread. StartGame turns the
 * agreed settings, controller maps and Wii sync data into a boot, and StopGame undoes the running
 * state. The maps, settings and sync data are guarded by m_game_mutex, the player list by
 * m_players_mutex and the send queue by m_send_mutex.
 */
#include "Core/NetPlay/NetPlayClient.h"

#include <algorithm>

#include <enet/enet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/TraversalClient.h"
#include "Common/UserPaths.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlayCommon.h"
#include "Core/NetPlay/NetPlayGlobals.h"
#include "Core/NetPlay/QoSFlow.h"
#include "Core/System.h"

namespace NetPlay
{
namespace
{
// The longest the network thread sleeps without traffic. SendAsync cuts the sleep short, so this
// bounds mainly the gap between two calls of HandleResends.
constexpr u32 SERVICE_TIMEOUT_MS = 250;
// Much shorter than the normal wait, so that resends go on often while the traversal connection is
// being set up.
constexpr u32 TRAVERSAL_SERVICE_MS = 4;
// Counts silence, not total time: Disconnect starts this wait again after every event it receives.
constexpr u32 DISCONNECT_TIMEOUT_MS = 3000;
constexpr u8 QOS_TRAFFIC_CLASS = 184;

// Codes without a case share the default text. Handshake relies on that by passing 0xFF for a
// reply that it could not read.
const char* ConnectionErrorText(ConnectionCode code)
{
  switch (code)
  {
  case ConnectionCode::ServerFull:
    return "The server is full.";
  case ConnectionCode::GameRunning:
    return "The game is currently running.";
  case ConnectionCode::VersionMismatch:
    return "The server and client's NetPlay versions are incompatible.";
  case ConnectionCode::NameTooLong:
    return "Nickname is too long.";
  case ConnectionCode::CompatibilityMismatch:
    return "The game, runtime, or native module does not match the host.";
  case ConnectionCode::NoControllerSlot:
    return "All four controller slots are occupied.";
  default:
    return "The server sent an unknown error message.";
  }
}
}  // namespace

// Connects and shakes hands on the calling thread, so it blocks until that succeeds or fails. The
// network thread starts only after success; after an early return m_is_connected is still false,
// and the destructor then joins nothing. The controller count is forced into 1 to 4, so 0 becomes
// 1 and 9 becomes 4.
NetPlayClient::NetPlayClient(const std::string& address, u16 port, NetPlayUI& ui,
                             const std::string& name, const NetTraversalConfig& traversal_config,
                             u8 local_controllers)
    : m_ui(ui), m_nickname(name), m_local_controllers(std::clamp<u8>(local_controllers, 1, 4))
{
  if (!m_enet.IsReady())
  {
    m_ui.OnConnectionError("Could not initialize networking.");
    return;
  }
  const bool connected = traversal_config.use_traversal
                             ? ConnectThroughTraversal(address, traversal_config)
                             : ConnectDirectly(address, port);
  if (!connected)
    return;
  // With traversal the ENet host belongs to the traversal client, so its intercept is left alone.
  // On our own host the callback lets SendAsync's datagram end a wait in enet_host_service.
  if (!m_traversal_client)
    m_client->intercept = Common::ENet::WakeupInterceptCallback;
  m_connection_state = ClientConnectState::Connected;
  m_is_connected = true;
  m_thread = std::thread(&NetPlayClient::ThreadFunc, this);
}

bool NetPlayClient::ConnectThroughTraversal(const std::string& host_code,
                                            const NetTraversalConfig& config)
{
  if (!Common::EnsureTraversalClient(config.traversal_host, config.traversal_port))
    return false;
  m_traversal_client = Common::GetTraversalClient();
  m_client = m_traversal_client->GetHost();
  // The traversal client may have been left in a failed state by earlier use, so it gets a new
  // attempt before the callbacks are attached.
  if (m_traversal_client->GetState() == Common::TraversalClient::State::Failed)
    m_traversal_client->ReconnectToServer();
  m_traversal_client->SetCallbacks(this);
  m_host_code = host_code;

  m_connection_state = ClientConnectState::AwaitingTraversalServer;
  // A client that is already connected will not report that change again, so the step that
  // OnTraversalStateChanged would take is taken here.
  switch (m_traversal_client->GetState())
  {
  case Common::TraversalClient::State::Connected:
    m_connection_state = ClientConnectState::AwaitingTraversalPeer;
    m_traversal_client->ConnectToClient(m_host_code);
    break;
  case Common::TraversalClient::State::Failed:
    m_connection_state = ClientConnectState::Failed;
    m_ui.OnTraversalError(u32(m_traversal_client->GetFailureReason()));
    break;
  case Common::TraversalClient::State::Connecting:
    break;
  }
  m_ui.OnTraversalStateChanged(u32(m_traversal_client->GetState()));
  return AwaitTraversalConnection();
}

// The traversal server introduces the host; its connect event then arrives here.
bool NetPlayClient::AwaitTraversalConnection()
{
  // OnTraversalStateChanged and OnConnectFailed clear this flag on failure, which ends both loops
  // below before the five seconds are over.
  m_connecting = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
  while (m_connecting && std::chrono::steady_clock::now() < deadline)
  {
    m_traversal_client->HandleResends();
    ENetEvent event;
    while (m_connecting && enet_host_service(m_client, &event, TRAVERSAL_SERVICE_MS) > 0)
    {
      const int type = Common::ENet::EventType(event);
      // Data that arrives before the connect event is dropped, but the packet is ours after the
      // event and must still be freed.
      if (type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event.packet);
      if (type != ENET_EVENT_TYPE_CONNECT)
        continue;
      m_server = event.peer;
      // The 0 keeps ENet's default retry limit. As minimum and maximum are equal, the peer is
      // given up once reliable data has gone unacknowledged for PEER_TIMEOUT_MS, whatever the
      // number of retries.
      enet_peer_timeout(m_server, 0, PEER_TIMEOUT_MS, PEER_TIMEOUT_MS);
      m_connecting = false;
      return Handshake();
    }
  }
  m_connecting = false;
  m_ui.OnConnectionError("Could not communicate with host.");
  return false;
}

// The game is stopped first, then the thread, then the connection. ENet hosts must not be used by
// two threads at once, so Disconnect may service the host only after the join. The traversal
// client is released last because it owns the host that Disconnect uses.
NetPlayClient::~NetPlayClient()
{
  if (IsRunningClient(this))
    StopGame();
  if (m_is_connected)
  {
    m_do_loop = false;
    // Without the wakeup the join could wait for up to SERVICE_TIMEOUT_MS until the thread looks
    // at m_do_loop again.
    Common::ENet::SendWakeupDatagram(m_client);
    // m_is_connected is not cleared when the host drops us, so a thread that has already ended by
    // itself is joined here too.
    m_thread.join();
    StopGameDigest();
    m_ui.HideChunkedProgressDialog();
  }
  Disconnect();
  if (m_traversal_client)
  {
    m_traversal_client->SetCallbacks(nullptr);
    Common::ReleaseTraversalClient();
  }
}

bool NetPlayClient::ConnectDirectly(const std::string& address, u16 port)
{
  // A null address makes a host that accepts no incoming connections. It has room for one peer,
  // the server, and the two zeros leave the bandwidth unlimited.
  m_own_host.reset(enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0));
  m_client = m_own_host.get();
  if (!m_client)
  {
    m_ui.OnConnectionError("Could not create client.");
    return false;
  }
  Common::ENet::ClampMTU(m_client);

  ENetAddress host_address{};
  if (enet_address_set_host(&host_address, address.c_str()) != 0)
  {
    m_ui.OnConnectionError("Could not resolve the host address.");
    return false;
  }
  host_address.port = port;
  m_server = enet_host_connect(m_client, &host_address, CHANNEL_COUNT, 0);
  if (!m_server)
  {
    m_ui.OnConnectionError("Could not create peer.");
    return false;
  }
  enet_peer_timeout(m_server, 0, PEER_TIMEOUT_MS, PEER_TIMEOUT_MS);

  ENetEvent event;
  // Only the first event counts: anything but a connect, or nothing within the timeout, is a
  // failure.
  if (enet_host_service(m_client, &event, HANDSHAKE_TIMEOUT_MS) > 0 &&
      Common::ENet::EventType(event) == ENET_EVENT_TYPE_CONNECT)
  {
    return Handshake();
  }
  m_ui.OnConnectionError("Could not communicate with host.");
  return false;
}

// Sends who we are and waits for the host's verdict. It runs before the network thread exists, so
// it may use the host and SendImmediate directly. On success the local player is entered in the
// list under the ID that the host assigned.
bool NetPlayClient::Handshake()
{
  LOG_INFO(NETPLAY, "Connecting to server.");
  sf::Packet hello;
  // The packet has no field names, so the host has to read these values in exactly this order and
  // with these types.
  hello << GetProtocolVersion() << GetNetplayBuildText() << m_nickname << GetCompatibilityText()
        << m_local_controllers;
  SendImmediate(hello);
  // Sending only queues the packet; the flush puts it on the wire at once.
  enet_host_flush(m_client);

  ENetEvent event;
  int result;
  // A wakeup datagram holds no reply, so it is skipped, and the wait starts anew with the full
  // timeout.
  while ((result = enet_host_service(m_client, &event, HANDSHAKE_TIMEOUT_MS)) > 0 &&
         Common::ENet::EventType(event) == Common::ENet::WAKEUP_EVENT_TYPE)
  {
  }
  if (result <= 0 || Common::ENet::EventType(event) != ENET_EVENT_TYPE_RECEIVE)
    return false;

  sf::Packet reply;
  reply.append(event.packet->data, event.packet->dataLength);
  enet_packet_destroy(event.packet);

  u8 code = 0xFF;
  PlayerId id = 0;
  reply >> code;
  // The ID is read only after an acceptance. If it is cut off, the stream turns false and the
  // check below refuses the reply although the code was right.
  if (code == u8(ConnectionCode::Accepted))
    reply >> id;
  m_connection_code = ConnectionCode(code);
  // ID 0 is refused because 0 marks an unassigned slot in the controller maps; a player with that
  // ID would seem to own every free slot.
  if (!reply || code != u8(ConnectionCode::Accepted) || id == 0)
  {
    m_ui.OnConnectionError(
        ConnectionErrorText(reply ? ConnectionCode(code) : ConnectionCode{0xFF}));
    Disconnect();
    return false;
  }

  {
    const std::lock_guard lock(m_players_mutex);
    m_players[id] = PlayerInfo{.pid = id, .name = m_nickname, .revision = GetNetplayBuildText()};
    m_local_id = id;
  }
  m_ui.Update();
  return true;
}

// Leaves in order if the host answers, and otherwise drops the peer. Afterwards m_server is null,
// so a second call returns early and SendImmediate does nothing.
void NetPlayClient::Disconnect()
{
  m_connection_state = ClientConnectState::Failed;
  if (!m_server)
    return;
  enet_peer_disconnect(m_server, 0);
  ENetEvent event;
  while (enet_host_service(m_client, &event, DISCONNECT_TIMEOUT_MS) > 0)
  {
    if (Common::ENet::EventType(event) == ENET_EVENT_TYPE_RECEIVE)
    {
      // Packets still in flight are thrown away unread, but have to be freed.
      enet_packet_destroy(event.packet);
    }
    else if (Common::ENet::EventType(event) == ENET_EVENT_TYPE_DISCONNECT)
    {
      m_server = nullptr;
      return;
    }
  }
  // The host has not answered in time; it hears nothing more from us.
  enet_peer_reset(m_server);
  m_server = nullptr;
}

// Body of the network thread. Each pass waits for at most one event, sends what other threads have
// queued, and then handles the event. It ends when the destructor clears m_do_loop or the host
// disconnects.
void NetPlayClient::ThreadFunc()
{
  LOG_INFO(NETPLAY, "NetPlayClient starting.");
  // Declared outside the loop so that the flow lasts as long as the thread.
  std::optional<QoSFlow> qos;
  if (Config::NetPlay::EnableQoS.Get())
  {
    qos.emplace(m_server, QOS_TRAFFIC_CLASS);
    m_ui.AppendChat(qos->IsActive() ? "Quality of Service (QoS) was successfully enabled."
                                    : "Quality of Service (QoS) couldn't be enabled.");
  }

  while (m_do_loop)
  {
    if (m_traversal_client)
      m_traversal_client->HandleResends();
    ENetEvent event;
    const int result = enet_host_service(m_client, &event, SERVICE_TIMEOUT_MS);
    // Comes before the result is looked at, so queued packets go out after a timeout or an error
    // as well.
    SendQueued();
    if (result < 0)
    {
      LOG_ERROR(NETPLAY, "enet_host_service error: {}", result);
      continue;
    }
    if (result == 0)
      continue;

    switch (Common::ENet::EventType(event))
    {
    case ENET_EVENT_TYPE_CONNECT:
      LOG_INFO(NETPLAY, "enet_host_service: connect event");
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      LOG_INFO(NETPLAY, "enet_host_service: disconnect event");
      // Cleared before the game is stopped, so that nothing more is sent to a peer that has gone.
      m_server = nullptr;
      m_ui.OnConnectionLost();
      if (IsRunningClient(this))
        StopGame();
      m_do_loop = false;
      break;
    case ENET_EVENT_TYPE_RECEIVE:
    {
      sf::Packet packet;
      packet.append(event.packet->data, event.packet->dataLength);
      // The sf::Packet holds its own copy of the bytes, so ENet's packet can go before OnData
      // runs.
      enet_packet_destroy(event.packet);
      OnData(packet);
      break;
    }
    case Common::ENet::WAKEUP_EVENT_TYPE:
      break;
    default:
      LOG_ERROR(NETPLAY, "enet_host_service: unknown event type: {}",
                Common::ENet::EventType(event));
      break;
    }
  }
  SendQueued();
  LOG_INFO(NETPLAY, "NetPlayClient shutting down.");
}

void NetPlayClient::SendQueued()
{
  std::deque<std::pair<sf::Packet, u8>> queued;
  {
    const std::lock_guard lock(m_send_mutex);
    // Swapping empties the queue in one short step, so callers of SendAsync are not held up while
    // ENet sends. The order of the packets is kept.
    queued.swap(m_send_queue);
  }
  for (const auto& [packet, channel] : queued)
    SendImmediate(packet, channel);
}

// Must run on the thread that services the host: the constructor's during the handshake, the
// network thread afterwards. Without a server the packet is dropped silently.
void NetPlayClient::SendImmediate(const sf::Packet& packet, u8 channel)
{
  if (m_server)
    Common::ENet::SendReliable(m_server, BytesOf(packet), channel);
}

// For every other thread. The packet is queued before the wakeup; the other way round, the thread
// could wake, find nothing and sleep again for up to SERVICE_TIMEOUT_MS.
void NetPlayClient::SendAsync(sf::Packet&& packet, u8 channel)
{
  {
    const std::lock_guard lock(m_send_mutex);
    m_send_queue.emplace_back(std::move(packet), channel);
  }
  if (m_client)
    Common::ENet::SendWakeupDatagram(m_client);
}

bool NetPlayClient::StartGame(const std::string& path)
{
  const std::lock_guard game_lock(m_game_mutex);
  // The host drops input from a player until it has this, so it goes ahead of the input on the
  // input's own channel; on another one, a lost datagram could let the input overtake it.
  sf::Packet acknowledgement = MakeMessage(MessageID::StartGame);
  acknowledgement << m_start_token;
  SendAsync(std::move(acknowledgement), CHANNEL_INPUT);

  if (m_is_running)
  {
    ALERT_WARNING("Game is already running!");
    return false;
  }

  m_timebase_frame = 0;
  m_current_golfer = 1;
  m_wait_on_input = false;
  m_is_running = true;
  ResetNetStats(true);
  // From here the emulated console's netplay calls can find this client, so it has to happen
  // before the boot.
  SetRunningClient(this);

  Core::System& system = Core::System::GetInstance();
  // The recording has to begin before the boot to count as a movie from power-on.
  if (m_ui.IsRecording())
  {
    Movie::MovieManager& movie = system.GetMovie();
    if (movie.IsReadOnly())
      movie.SetReadOnly(false);
    Movie::ControllerKinds controllers{};
    Movie::WiimoteFlags wiimotes{};
    for (size_t i = 0; i < 4; ++i)
    {
      // A map entry is a player's ID, 0 for none. With the map 1, 0, 2, 0 and GBA enabled for the
      // third port, the movie gets Pad, None, GBA, None.
      controllers[i] = m_pad_map[i] == 0         ? Movie::ControllerKind::None
                       : m_gba_config[i].enabled ? Movie::ControllerKind::GBA
                                                 : Movie::ControllerKind::Pad;
      wiimotes[i] = m_wiimote_map[i] != 0;
    }
    movie.BeginRecordingInput(controllers, wiimotes);
  }

  for (int slot = 0; slot < 4; ++slot)
  {
    // Every mapped slot is emulated, including those of remote players, whose reports come over
    // the network.
    SetVolatileSetting(GetInfoForWiimoteSource(slot),
                       m_wiimote_map[slot] ? WiimoteSource::Emulated : WiimoteSource::None);
  }

  const std::string titles = fmt::format("{:016x}", fmt::join(m_wii_sync_titles, ", "));
  LOG_INFO(NETPLAY, "Setting Wii sync data: has FS {}, sync_titles = {}, redirect folder = {}",
           m_wii_sync_fs != nullptr, titles, m_wii_sync_redirect_folder);
  auto boot_data = std::make_unique<BootSessionData>();
  // The boot gets its own copy, so later changes to m_settings do not reach the running game.
  boot_data->netplay_settings = std::make_shared<const GameSettings>(m_settings);
  auto sram = std::make_shared<SRAM>();
  std::memcpy(sram.get(), m_settings.sram.data(), sizeof(SRAM));
  boot_data->sram = std::move(sram);
  const std::string sync_root = File::GetUserPath(UserPathIndex::RootDir) + WII_SYNC_FOLDER;
  // Must be tested before the move below, which leaves the pointer null.
  if (m_wii_sync_fs)
    boot_data->wii_sync_root = sync_root;
  boot_data->wii_sync_fs = std::move(m_wii_sync_fs);
  boot_data->wii_sync_titles = std::move(m_wii_sync_titles);
  boot_data->wii_sync_redirect_folder = std::move(m_wii_sync_redirect_folder);
  // The path is captured by value, so the cleanup does not depend on this client still existing.
  // The session root is cleared only if it still points to the sync folder.
  boot_data->cleanup = [sync_root] {
    if (File::GetUserPath(UserPathIndex::SessionWiiRootDir) == sync_root)
      File::ClearUserPath(UserPathIndex::SessionWiiRootDir);
    for (const char* folder : {WII_SYNC_FOLDER, REDIRECT_SYNC_FOLDER})
    {
      const std::string path = File::GetUserPath(UserPathIndex::RootDir) + folder;
      if (File::IsDirectory(path))
        File::DeleteDirRecursively(path);
    }
  };
  // Sync data serves one game only. A moved-from vector or string has no guaranteed content, so
  // both are cleared explicitly.
  m_wii_sync_fs.reset();
  m_wii_sync_titles.clear();
  m_wii_sync_redirect_folder.clear();

  m_ui.BootGame(path, std::move(boot_data));
  UpdateDevices();
  return true;
}

bool NetPlayClient::StopGame()
{
  // Cleared before the input events are set, so that a thread woken from waiting for input sees
  // that the game is over.
  m_is_running = false;
  SetAllInputEvents();
  ResetNetStats(false);
  ClearRunningClient(this);
  m_ui.StopGame();
  return true;
}

void NetPlayClient::RequestStopGame()
{
  // The exchange lets only the first of several requests through, and does nothing without a
  // running game.
  if (!m_is_running.exchange(false))
    return;
  SetAllInputEvents();
  // Others wait for the input of a player with a mapped controller, so that player asks the host
  // to stop the game. A spectator just stops locally.
  if (LocalPlayerHasControllerMapped())
    SendAsync(MakeMessage(MessageID::StopGame));
  else
    StopGame();
}

void NetPlayClient::SetReady(bool ready)
{
  SendAsync(MakeMessage(ready ? MessageID::Ready : MessageID::NotReady));
}

void NetPlayClient::RequestPadCount(u8 count)
{
  sf::Packet packet = MakeMessage(MessageID::PadCountRequest);
  packet << std::min<u8>(count, 4);
  SendAsync(std::move(packet));
}

// Has to be called before the StartGame that is to use the data, since that call takes it away.
void NetPlayClient::SetWiiSyncData(std::shared_ptr<IOS::HLE::FS::FileSystem> fs,
                                   std::vector<u64> titles, std::string redirect_folder)
{
  const std::lock_guard lock(m_game_mutex);
  m_wii_sync_fs = std::move(fs);
  m_wii_sync_titles = std::move(titles);
  m_wii_sync_redirect_folder = std::move(redirect_folder);
}

void NetPlayClient::RequestGolfControl(PlayerId player)
{
  if (!m_host_input_authority || !GetGameSettings().golf_mode)
    return;
  sf::Packet packet = MakeMessage(MessageID::GolfRequest);
  packet << player;
  SendAsync(std::move(packet));
}

void NetPlayClient::RequestGolfControl()
{
  RequestGolfControl(m_local_id);
}

// Returns copies, so the caller can go through them without the lock while the network thread
// changes the list.
std::vector<PlayerInfo> NetPlayClient::GetPlayers() const
{
  const std::lock_guard lock(m_players_mutex);
  std::vector<PlayerInfo> players;
  for (const auto& [id, player] : m_players)
    players.push_back(player);
  return players;
}

u8 NetPlayClient::GetLocalPlayerPadCount() const
{
  const std::lock_guard lock(m_players_mutex);
  const auto local = m_players.find(m_local_id);
  return local != m_players.end() ? local->second.pad_count : 0;
}

std::string NetPlayClient::GetCurrentGolfer() const
{
  const std::lock_guard lock(m_players_mutex);
  const auto golfer = m_players.find(m_current_golfer);
  return golfer != m_players.end() ? golfer->second.name : "";
}

PadMapping NetPlayClient::GetPadMapping() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_pad_map;
}

PadMapping NetPlayClient::GetWiimoteMapping() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_wiimote_map;
}

SyncIdentifier NetPlayClient::GetSelectedGame() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_selected_game;
}

GameSettings NetPlayClient::GetGameSettings() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_settings;
}

u64 NetPlayClient::GetInitialRTC() const
{
  return m_initial_rtc;
}

bool NetPlayClient::IsLocalPlayer(PlayerId player) const
{
  return player == m_local_id;
}

// Looks in both maps: with pads 1, 0, 0, 0 and Wii Remotes 0, 2, 0, 0, player 2 counts 0 + 1 and
// is mapped.
bool NetPlayClient::PlayerHasControllerMapped(PlayerId player) const
{
  const std::lock_guard lock(m_game_mutex);
  return std::ranges::count(m_pad_map, player) + std::ranges::count(m_wiimote_map, player) > 0;
}

bool NetPlayClient::LocalPlayerHasControllerMapped() const
{
  return PlayerHasControllerMapped(m_local_id);
}

void NetPlayClient::OnTraversalStateChanged()
{
  const Common::TraversalClient::State state = m_traversal_client->GetState();
  // The state check keeps a later reconnect to the traversal server from asking for the host
  // again.
  if (m_connection_state == ClientConnectState::AwaitingTraversalServer &&
      state == Common::TraversalClient::State::Connected)
  {
    m_connection_state = ClientConnectState::AwaitingTraversalPeer;
    m_traversal_client->ConnectToClient(m_host_code);
  }
  else if (state == Common::TraversalClient::State::Failed)
  {
    m_connecting = false;
    m_connection_state = ClientConnectState::Failed;
    m_ui.OnTraversalError(u32(m_traversal_client->GetFailureReason()));
  }
  m_ui.OnTraversalStateChanged(u32(state));
}

void NetPlayClient::OnConnectReady(const _ENetAddress& address)
{
  // Moving on to Connecting makes a repeated introduction fall out here, so only one connection is
  // started.
  if (m_connection_state != ClientConnectState::AwaitingTraversalPeer)
    return;
  m_connection_state = ClientConnectState::Connecting;
  // This only starts the connection. The peer is taken from the connect event in
  // AwaitTraversalConnection.
  enet_host_connect(m_client, &address, CHANNEL_COUNT, 0);
}

void NetPlayClient::OnConnectFailed(u8 reason)
{
  // Ends the wait in AwaitTraversalConnection, which then reports the failure to the UI as well.
  m_connecting = false;
  m_connection_state = ClientConnectState::Failed;
  switch (reason)
  {
  case 0:
    ALERT_WARNING("Traversal server timed out connecting to the host");
    break;
  case 1:
    ALERT_WARNING("Server rejected traversal attempt");
    break;
  case 2:
    ALERT_WARNING("Invalid host");
    break;
  default:
    ALERT_WARNING("Unknown error {0:x}", reason);
    break;
  }
}
}  // namespace NetPlay
