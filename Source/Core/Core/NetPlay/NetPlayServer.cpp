/*
 * Hosts the netplay session: one thread services the ENet host, and a second one runs chunked
 * transfers. A peer's first message goes to AdmitPeer, which checks it, grants controller slots
 * and tells everyone; later messages go to OnData, and a bad one leads to RemovePlayer. Other
 * threads do not send themselves but queue messages, which the service thread drains in
 * SendOutgoing. Where both locks are needed, m_game_mutex is taken before m_players_mutex. The
 * latter must be recursive, because SendToPlayers locks it again under callers that already hold
 * it.
 */
#include "Core/NetPlay/NetPlayServer.h"

#include <algorithm>

#include <enet/enet.h>

#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/TraversalClient.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayLobbyClient.h"
#include "Core/NetPlay/NetworkInterfaces.h"

namespace NetPlay
{
namespace
{
constexpr u32 SERVICE_TIMEOUT_MS = 1000;
// ENet's own limit on connections, well below MAX_PLAYERS, and the host's own client takes one of
// them.
constexpr size_t MAX_PEERS = 10;
constexpr u8 QOS_TRAFFIC_CLASS = 184;
constexpr u32 DEFAULT_PAD_BUFFER = 5;
constexpr enet_uint32 LOOPBACK = 0x7F00'0001;

// A peer's data pointer holds a heap-allocated player id, or null until the peer is admitted; null
// reads as 0, which is no valid id.
PlayerId PeerPlayer(const _ENetPeer* peer)
{
  return peer->data ? *static_cast<const PlayerId*>(peer->data) : 0;
}

// Owns the allocation behind peer->data: the old id is freed on every call, and an id of 0 leaves
// null. Nothing else may store a pointer there.
void SetPeerPlayer(_ENetPeer* peer, PlayerId id)
{
  delete static_cast<PlayerId*>(peer->data);
  peer->data = id != 0 ? new PlayerId(id) : nullptr;
}

bool IsLoopback(const _ENetPeer* peer)
{
  // ENet keeps addresses in network byte order, so the constant is converted before comparing.
  return peer->address.host == ENET_HOST_TO_NET_32(LOOPBACK);
}
}  // namespace

// The unnamed bool is ignored. Each early return leaves is_connected false with no thread started,
// which callers can test and the destructor relies on.
NetPlayServer::NetPlayServer(u16 port, bool, NetPlayUI& ui,
                             const NetTraversalConfig& traversal_config)
    : m_ui(ui), m_compatibility_text(GetCompatibilityText())
{
  if (!m_enet.IsReady())
  {
    m_ui.OnConnectionError("Could not initialize networking.");
    return;
  }
  m_index = std::make_unique<NetPlayLobbyClient>();
  if (traversal_config.use_traversal)
  {
    if (!Common::EnsureTraversalClient(traversal_config.traversal_host,
                                       traversal_config.traversal_port,
                                       traversal_config.traversal_port_alt, port))
    {
      return;
    }
    m_traversal_client = Common::GetTraversalClient();
    m_traversal_client->SetCallbacks(this);
    // In traversal mode the ENet host belongs to the traversal client and is merely borrowed;
    // m_own_host stays empty.
    m_server = m_traversal_client->GetHost();
    if (m_traversal_client->GetState() == Common::TraversalClient::State::Failed)
      m_traversal_client->ReconnectToServer();
  }
  else
  {
    ENetAddress address{.host = ENET_HOST_ANY, .port = port};
    // The two zeros set no bandwidth limit. Creation returns null on failure, for example when the
    // port is already taken.
    m_own_host.reset(enet_host_create(&address, MAX_PEERS, CHANNEL_COUNT, 0, 0));
    m_server = m_own_host.get();
    if (!m_server)
      return;
    Common::ENet::ClampMTU(m_server);
    // A port of 0 lets the system choose one, which the players must be told.
    enet_socket_get_address(m_server->socket, &m_server->address);
    // Recognises the datagrams from SendWakeupDatagram, so that they end the wait in
    // enet_host_service as a wakeup event.
    m_server->intercept = Common::ENet::WakeupInterceptCallback;
  }

  is_connected = true;
  // Must be set before the threads start, as ThreadFunc runs only while it is true.
  m_do_loop = true;
  m_target_buffer_size = DEFAULT_PAD_BUFFER;
  m_thread = std::thread(&NetPlayServer::ThreadFunc, this);
  m_chunked_thread = std::thread(&NetPlayServer::RunChunkedTransfers, this);
  // A traversal session is listed once the traversal server has given it a host code.
  if (!m_traversal_client)
    SetupIndex();
}

NetPlayServer::~NetPlayServer()
{
  // No threads exist in this case; only a traversal client that was already acquired has to be
  // given back.
  if (!is_connected)
  {
    if (m_traversal_client)
      Common::ReleaseTraversalClient();
    return;
  }
  // Cleared before the events are set, so that a thread woken by them finds it false.
  m_do_loop = false;
  m_chunked_event.Set();
  m_chunked_complete_event.Set();
  m_chunked_thread.join();
  // Without this, the join could wait out the rest of the service timeout.
  Common::ENet::SendWakeupDatagram(m_server);
  m_thread.join();
  if (m_traversal_client)
  {
    // The callbacks point at this object, so they are removed before the shared client is
    // released.
    m_traversal_client->SetCallbacks(nullptr);
    Common::ReleaseTraversalClient();
  }
}

u16 NetPlayServer::GetPort() const
{
  return m_server ? m_server->address.port : 0;
}

void NetPlayServer::ThreadFunc()
{
  LOG_INFO(NETPLAY, "NetPlayServer starting.");
  while (m_do_loop)
  {
    UpdateAutoPadBuffer();
    UpdateIndex();
    if (m_traversal_client)
      m_traversal_client->HandleResends();
    // Admitting a player sets m_update_pings, so a new player's ping is measured without waiting
    // for the next second.
    if (m_ping_timer.ElapsedMs() > 1000 || m_update_pings)
      SendPing();

    ENetEvent event;
    // Returns at most one event a call. The timeout bounds how long the periodic work above can be
    // delayed when the network is quiet.
    const int result = enet_host_service(m_server, &event, SERVICE_TIMEOUT_MS);
    // Runs before the result is examined, so queued messages go out even after a timeout, an error
    // or a bare wakeup.
    SendOutgoing();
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
      LOG_INFO(NETPLAY, "Peer connected from: {:x}:{}", event.peer->address.host,
               event.peer->address.port);
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      HandleReceive(event.peer, event.packet->data, event.packet->dataLength);
      // A received packet belongs to the receiver of the event. HandleReceive copies its bytes
      // into an sf::Packet, so it can be freed here.
      enet_packet_destroy(event.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      HandleDisconnect(event.peer);
      break;
    case Common::ENet::WAKEUP_EVENT_TYPE:
      break;
    default:
      LOG_ERROR(NETPLAY, "enet_host_service: unknown event type: {}",
                Common::ENet::EventType(event));
      break;
    }
  }
  SendOutgoing();

  LOG_INFO(NETPLAY, "NetPlayServer shutting down.");
  const std::lock_guard lock(m_players_mutex);
  for (auto& [id, player] : m_players)
  {
    SetPeerPlayer(player.socket, 0);
    enet_peer_disconnect(player.socket, 0);
  }
  m_players.clear();
  // No further service call follows, so the disconnect notices have to be pushed out by hand.
  enet_host_flush(m_server);
}

void NetPlayServer::SendPing()
{
  // The low 32 bits of the millisecond clock, which wrap about every 49.7 days.
  m_ping_key = u32(Common::Timer::NowMs());
  sf::Packet ping = MakeMessage(MessageID::Ping);
  ping << m_ping_key;
  SendToPlayers(ping);
  m_ping_timer.Start();
  m_update_pings = false;
}

// Runs on the service thread and is the queue's consumer. For a broadcast, `target` is the player
// to leave out; otherwise it is the recipient, and the message is dropped if that player has left
// meanwhile.
void NetPlayServer::SendOutgoing()
{
  const std::lock_guard lock(m_players_mutex);
  while (!m_outgoing.Empty())
  {
    OutgoingMessage& message = m_outgoing.Front();
    if (message.to_everyone_but_target)
    {
      SendToPlayers(message.packet, message.target, message.channel);
    }
    else if (const auto player = m_players.find(message.target); player != m_players.end())
    {
      SendTo(player->second, message.packet, message.channel);
    }
    // `message` refers to the front element, so it must not be used after this.
    m_outgoing.Pop();
  }
}

void NetPlayServer::HandleReceive(_ENetPeer* peer, const u8* data, size_t size)
{
  sf::Packet packet;
  packet.append(data, size);

  const PlayerId id = PeerPlayer(peer);
  // No id means that this peer has not been admitted, so its message is taken as the hello.
  if (id == 0)
  {
    LOG_INFO(NETPLAY, "Initializing peer {:x}:{}", peer->address.host, peer->address.port);
    const std::lock_guard lock(m_game_mutex);
    const ConnectionCode code = AdmitPeer(peer, packet);
    if (code != ConnectionCode::Accepted)
    {
      LOG_INFO(NETPLAY, "Error {} initializing peer {:x}:{}", u8(code), peer->address.host,
               peer->address.port);
      sf::Packet reply;
      reply << u8(code);
      Common::ENet::SendReliable(peer, BytesOf(reply), CHANNEL_CONTROL);
      // AdmitPeer may have set the id before it refused. Left in place, it would make the peer's
      // next message look like one from a player.
      SetPeerPlayer(peer, 0);
      // The delayed form lets the queued reply arrive first; enet_peer_disconnect would discard
      // it.
      enet_peer_disconnect_later(peer, 0);
    }
    return;
  }

  const std::lock_guard game_lock(m_game_mutex);
  const auto player = m_players.find(id);
  if (player == m_players.end())
    return;
  if (OnData(packet, player->second) != 0)
  {
    LOG_INFO(NETPLAY, "Invalid packet from client {}, disconnecting.", id);
    RemovePlayer(id);
  }
}

void NetPlayServer::HandleDisconnect(_ENetPeer* peer)
{
  LOG_INFO(NETPLAY, "enet_host_service: disconnect event");
  const std::lock_guard lock(m_game_mutex);
  const PlayerId id = PeerPlayer(peer);
  // Refused and removed peers have had their id cleared, so a disconnect event that follows for
  // them ends here.
  if (id == 0)
  {
    LOG_ERROR(NETPLAY, "enet_host_service: no peer data");
    return;
  }
  if (!m_players.contains(id))
  {
    LOG_ERROR(NETPLAY, "Invalid player {} to disconnect.", id);
    SetPeerPlayer(peer, 0);
    return;
  }
  LOG_INFO(NETPLAY, "Disconnecting client {}.", id);
  RemovePlayer(id);
}

// The id of the host's own client belongs only to a peer on this machine.
PlayerId NetPlayServer::NextFreeId() const
{
  // PlayerId is a u8, so 255 + 1 wraps to 0 and ends the loop. With 1, 2, 3 and 5 in use the
  // answer is 4; 0 means that every id from 2 to 255 is taken.
  for (PlayerId id = 2; id != 0; ++id)
  {
    if (!m_players.contains(id))
      return id;
  }
  return 0;
}

ConnectionCode NetPlayServer::AdmitPeer(_ENetPeer* peer, sf::Packet& hello)
{
  std::string version;
  hello >> version;
  // The version is checked before the other fields are read, since another protocol version may
  // lay them out differently.
  if (!hello || version != GetProtocolVersion())
    return ConnectionCode::VersionMismatch;
  if (m_is_running || m_start_pending)
    return ConnectionCode::GameRunning;

  const std::lock_guard lock(m_players_mutex);
  if (m_players.size() >= MAX_PLAYERS)
    return ConnectionCode::ServerFull;

  ConnectedPlayer player;
  player.pid = IsLoopback(peer) && !m_players.contains(1) ? 1 : NextFreeId();
  if (player.pid == 0)
    return ConnectionCode::ServerFull;
  player.socket = peer;
  // Set ahead of the remaining checks; HandleReceive clears it again if one of them refuses the
  // peer.
  SetPeerPlayer(peer, player.pid);

  std::string compatibility;
  u8 wanted = 0;
  hello >> player.revision >> player.name >> compatibility >> wanted;
  if (!hello || compatibility != m_compatibility_text)
    return ConnectionCode::CompatibilityMismatch;

  // Counts the slots that have an owner: {1, 0, 2, 0} gives 4 - 2 = 2. One free slot is enough to
  // get in, even for a player who wants more.
  const u8 occupied = u8(4 - std::ranges::count(m_wiimote_map, 0));
  if (wanted == 0 || wanted > 4 || occupied == 4)
    return ConnectionCode::NoControllerSlot;
  if (UTF8CodePointCount(player.name) > MAX_NAME_LENGTH)
    return ConnectionCode::NameTooLong;

  // The 0 keeps ENet's default retry limit; the minimum and maximum both become PEER_TIMEOUT_MS.
  enet_peer_timeout(peer, 0, PEER_TIMEOUT_MS, PEER_TIMEOUT_MS);
  m_update_pings = true;
  // Comes after the last check, so a refused peer leaves no slot occupied.
  GrantSlots(player, wanted);

  sf::Packet join = MakeMessage(MessageID::PlayerJoin);
  join << player.pid << player.name << player.revision;
  // The new player is not in m_players until the end, so SendToPlayers reaches just the others
  // here, and whatever the newcomer needs is sent to it separately.
  SendToPlayers(join);

  sf::Packet reply;
  reply << u8(ConnectionCode::Accepted) << player.pid;
  SendTo(player, reply);

  if (!m_selected_game_name.empty())
  {
    sf::Packet change = MakeMessage(MessageID::ChangeGame);
    WriteSyncIdentifier(change, m_selected_game);
    change << m_selected_game_name;
    SendTo(player, change);
  }
  if (!m_host_input_authority)
  {
    sf::Packet buffer = MakeMessage(MessageID::PadBuffer);
    buffer << u32(m_target_buffer_size);
    SendTo(player, buffer);
  }
  sf::Packet authority = MakeMessage(MessageID::HostInputAuthority);
  authority << m_host_input_authority;
  SendTo(player, authority);

  const auto send_state_of = [this](const ConnectedPlayer& about, const ConnectedPlayer& target) {
    sf::Packet other_join = MakeMessage(MessageID::PlayerJoin);
    other_join << about.pid << about.name << about.revision;
    SendTo(target, other_join);
    sf::Packet status = MakeMessage(MessageID::GameStatus);
    status << about.pid << about.game_status;
    SendTo(target, status);
    sf::Packet ready = MakeMessage(about.ready ? MessageID::Ready : MessageID::NotReady);
    ready << about.pid;
    SendTo(target, ready);
    sf::Packet count = MakeMessage(MessageID::PlayerPadCount);
    count << about.pid << about.pad_count;
    SendTo(target, count);
  };
  for (const auto& [id, existing] : m_players)
    send_state_of(existing, player);

  sf::Packet not_ready = MakeMessage(MessageID::NotReady);
  not_ready << player.pid;
  sf::Packet count = MakeMessage(MessageID::PlayerPadCount);
  count << player.pid << player.pad_count;
  SendTo(player, not_ready);
  SendTo(player, count);
  SendToPlayers(not_ready);
  SendToPlayers(count);

  if (Config::NetPlay::EnableQoS.Get())
    player.qos_session.emplace(peer, QOS_TRAFFIC_CLASS);

  const PlayerId id = player.pid;
  // From here on the broadcasts include the new player, so the mappings below reach everyone with
  // one send each.
  m_players.emplace(id, std::move(player));
  MirrorPadMapping();
  SendPadMapping();
  SendGBAConfig();
  SendWiimoteMapping();
  return ConnectionCode::Accepted;
}

// Hands out free slots from the lowest up, at most `wanted`. With {1, 0, 2, 0}, player 3 wanting
// three gets {1, 3, 2, 3} and a pad_count of 2, the number granted rather than the number asked
// for.
void NetPlayServer::GrantSlots(ConnectedPlayer& player, u8 wanted)
{
  u8 granted = 0;
  for (PlayerId& owner : m_wiimote_map)
  {
    if (granted == std::min<u8>(wanted, 4))
      break;
    if (owner == 0)
    {
      owner = player.pid;
      ++granted;
    }
  }
  player.pad_count = granted;
}

void NetPlayServer::MirrorPadMapping()
{
  // For a title that is not a Wii one, the GameCube pads have the same owners as the Wii Remote
  // slots. For a Wii title the pad map stays as it is.
  if (!m_selected_title_is_wii)
    m_pad_map = m_wiimote_map;
}

// Ends whatever depended on the player, then drops the connection, tells the others and frees the
// slots for later players. Expects m_game_mutex to be held, as its callers here do.
void NetPlayServer::RemovePlayer(PlayerId id)
{
  // Remembered now because m_is_running may be cleared just below, while the readiness reset at
  // the end still depends on it.
  const bool was_running = m_is_running;
  const auto holds = [id](const PadMapping& mapping) {
    // Player 1, the host's own client, is exempt, so its leaving does not send DisableGame from
    // here. A player without a slot does not stop the game either.
    return id != 1 && std::ranges::count(mapping, id) > 0;
  };
  if (m_is_running && (holds(m_pad_map) || holds(m_wiimote_map)))
  {
    m_is_running = false;
    SendToPlayers(MakeMessage(MessageID::DisableGame));
  }
  // The user interface that hears of the abort finds no start pending any more.
  if (m_start_pending.exchange(false))
  {
    AbortChunkedTransfers();
    m_ui.OnGameStartAborted();
  }
  ForgetChunkedReceiver(id);

  {
    const std::lock_guard lock(m_players_mutex);
    const auto player = m_players.find(id);
    if (player == m_players.end())
      return;
    SetPeerPlayer(player->second.socket, 0);
    enet_peer_disconnect(player->second.socket, 0);
    // Erased before the broadcast, so the leave message goes to the remaining players alone.
    m_players.erase(player);
    sf::Packet leave = MakeMessage(MessageID::PlayerLeave);
    leave << id;
    SendToPlayers(leave);
  }

  bool pads_changed = false;
  for (size_t pad = 0; pad < 4; ++pad)
  {
    // One player may own several pads: removing 3 from {1, 3, 3, 0} leaves {1, 0, 0, 0} and
    // disables the GBA configuration of both slots.
    if (m_pad_map[pad] == id)
    {
      m_pad_map[pad] = 0;
      m_gba_config[pad].enabled = false;
      pads_changed = true;
    }
  }
  bool slots_changed = false;
  for (PlayerId& owner : m_wiimote_map)
  {
    if (owner == id)
    {
      owner = 0;
      slots_changed = true;
    }
  }
  if (pads_changed)
  {
    SendPadMapping();
    SendGBAConfig();
  }
  if (slots_changed)
    SendWiimoteMapping();

  // Everyone has to report ready anew after a departure during a game, even if the game itself
  // went on.
  if (was_running)
  {
    const std::lock_guard lock(m_players_mutex);
    for (auto& [other_id, other] : m_players)
    {
      other.ready = false;
      SendPlayerReadiness(other);
    }
  }
}

// Uses the ENet host directly. ENet does no locking of its own, so this belongs on the service
// thread; other threads use the QueueSend methods.
void NetPlayServer::SendTo(const ConnectedPlayer& player, const sf::Packet& packet, u8 channel)
{
  Common::ENet::SendReliable(player.socket, BytesOf(packet), channel);
}

// Ids start at 1, so an `except` of 0 leaves nobody out.
void NetPlayServer::SendToPlayers(const sf::Packet& packet, PlayerId except, u8 channel)
{
  const std::lock_guard lock(m_players_mutex);
  std::vector<_ENetPeer*> peers;
  for (const auto& [id, player] : m_players)
  {
    if (id != except && player.socket)
      peers.push_back(player.socket);
  }
  if (!peers.empty())
    Common::ENet::SendReliableToAll(peers, BytesOf(packet), channel);
}

// May be called from any thread. The mutex keeps producers apart but is not taken by SendOutgoing,
// so the queue itself must allow a push during a pop.
void NetPlayServer::QueueSendToPlayer(sf::Packet&& packet, PlayerId player, u8 channel)
{
  {
    const std::lock_guard lock(m_outgoing_mutex);
    m_outgoing.Push({std::move(packet), player, false, channel});
  }
  if (m_server)
    Common::ENet::SendWakeupDatagram(m_server);
}

void NetPlayServer::QueueSendToPlayers(sf::Packet&& packet, PlayerId except, u8 channel)
{
  {
    const std::lock_guard lock(m_outgoing_mutex);
    m_outgoing.Push({std::move(packet), except, true, channel});
  }
  if (m_server)
    Common::ENet::SendWakeupDatagram(m_server);
}

void NetPlayServer::SendPlayerReadiness(const ConnectedPlayer& player)
{
  sf::Packet count = MakeMessage(MessageID::PlayerPadCount);
  count << player.pid << player.pad_count;
  SendToPlayers(count);
  sf::Packet ready = MakeMessage(player.ready ? MessageID::Ready : MessageID::NotReady);
  ready << player.pid;
  SendToPlayers(ready);
}

void NetPlayServer::SendPadMapping()
{
  sf::Packet packet = MakeMessage(MessageID::PadMapping);
  WritePadMapping(packet, m_pad_map);
  SendToPlayers(packet);
}

void NetPlayServer::SendGBAConfig()
{
  sf::Packet packet = MakeMessage(MessageID::GBAConfig);
  for (const GBASlotConfig& config : m_gba_config)
    WriteGBASlotConfig(packet, config);
  SendToPlayers(packet);
}

void NetPlayServer::SendWiimoteMapping()
{
  sf::Packet packet = MakeMessage(MessageID::WiimoteMapping);
  WritePadMapping(packet, m_wiimote_map);
  SendToPlayers(packet);
}

bool NetPlayServer::OwnsAnySlot(PlayerId id) const
{
  return std::ranges::count(m_pad_map, id) + std::ranges::count(m_wiimote_map, id) > 0;
}

// Returns a copy made under the lock, so the caller can keep it while the service thread changes
// the mapping.
PadMapping NetPlayServer::GetPadMapping() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_pad_map;
}

PadMapping NetPlayServer::GetWiimoteMapping() const
{
  const std::lock_guard lock(m_game_mutex);
  return m_wiimote_map;
}

size_t NetPlayServer::GetPlayerCount() const
{
  const std::lock_guard lock(m_players_mutex);
  return m_players.size();
}

std::vector<std::pair<std::string, std::string>> NetPlayServer::ListInterfaceAddresses() const
{
  std::vector<std::pair<std::string, std::string>> addresses = ListNetworkInterfaces();
  // With no interface found, the list still has one entry, so a user interface has something to
  // offer.
  if (addresses.empty())
    addresses.emplace_back("!local!", "127.0.0.1");
  return addresses;
}

std::set<std::string> NetPlayServer::ListInterfaces() const
{
  std::set<std::string> names;
  for (const auto& [name, address] : ListInterfaceAddresses())
    names.insert(name);
  return names;
}

std::string NetPlayServer::FormatHostAddress(const std::string& interface_name) const
{
  for (const auto& [name, address] : ListInterfaceAddresses())
  {
    if (name == interface_name)
      return fmt::format("{}:{}", address, GetPort());
  }
  return "?";
}
}  // namespace NetPlay
