/*
 * Stands in for both ends of a netplay connection, so that a test can pair the real server or
 * client with a peer whose bytes it writes itself. Raw peers and hosts have no thread: ENet moves
 * their traffic while the test sends or receives. The recording interface is shared between the
 * test and the network threads, so one mutex guards its events and boot data, and WaitFor polls a
 * condition against them. The lossy relay runs a thread of its own between a client and a host.
 */
#include "SessionFixtures.h"

#include <algorithm>
#include <array>
#include <deque>

#include <enet/enet.h>
#include <fmt/format.h>

#include "Common/Config/Config.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Version.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Config/NetworkSettings.h"

namespace NetPlayTest
{
using namespace std::chrono_literals;

// The top byte goes first: 300 is 0x12C and becomes 0, 0, 1, 44. The shift is signed because the
// loop ends when it reaches -8.
void AppendU32(Bytes& bytes, u32 value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(u8(value >> shift));
}

// The length counts bytes, not letters, and no terminator follows: "hi" becomes 0, 0, 0, 2, 'h',
// 'i'.
void AppendString(Bytes& bytes, std::string_view text)
{
  AppendU32(bytes, u32(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

NetPlay::SyncIdentifier TestGame()
{
  NetPlay::SyncIdentifier identifier{.dol_elf_size = 0x1234, .game_id = "GQZE4K"};
  identifier.sync_hash[0] = 0xAB;
  return identifier;
}

// The hello has no message identifier in front. Four strings with their lengths come first, and
// the controller count is the single last byte, which lets a test read it with back().
Bytes Hello(std::string_view version, std::string_view name, std::string_view compatibility,
            u8 controllers)
{
  Bytes hello;
  AppendString(hello, version);
  AppendString(hello, "test build");
  AppendString(hello, name);
  AppendString(hello, compatibility);
  hello.push_back(controllers);
  return hello;
}

Session::Session()
{
  // A client that starts a game sets which Wii Remotes exist for its length.
  AddVolatileConfigLayer();
  // The setting goes into the volatile layer, so that layer has to be added first. The
  // compatibility text is the one that ReadyPeer sends, since the host refuses a hello whose text
  // differs.
  SetVolatileSetting(Config::NetPlay::SyncSaves, false);
  NetPlay::SetCompatibilityText(std::string(COMPATIBILITY));
  server =
      std::make_unique<NetPlay::NetPlayServer>(0, false, host_ui, NetPlay::NetTraversalConfig{});
}

// The answer to the hello is awaited before the peer speaks as a player. The game status goes out
// ahead of the ready message, so the host already knows that this player has the game.
std::unique_ptr<RawPeer> ReadyPeer(u16 port, std::string_view name)
{
  auto peer = std::make_unique<RawPeer>(port);
  peer->Send(Hello(GetVersionDescription() + "|lumenforge-netplay-6", name,
                   std::string(COMPATIBILITY), 1));
  peer->Receive();
  peer->Send({u8(NetPlay::MessageID::GameStatus), NetPlay::GAME_STATUS_SAME_GAME});
  peer->Send({u8(NetPlay::MessageID::Ready)});
  return peer;
}

Bytes CodeStep(NetPlay::CodeSyncStep step)
{
  return {u8(NetPlay::MessageID::SyncCodes), u8(step)};
}

// The exact count matters as much as the flags: all_of is true for an empty list, and a player who
// has not joined yet would otherwise go unnoticed. Both tests read the same snapshot.
bool EveryoneReady(const NetPlay::NetPlayClient& client, size_t players)
{
  const std::vector<NetPlay::PlayerInfo> list = client.GetPlayers();
  return list.size() == players &&
         std::ranges::all_of(list, [](const auto& player) { return player.ready; });
}

// The condition is tested without the recorder's lock, since it may ask the client, whose
// network thread reports to the recorder while it holds its own locks.
bool RecordingUI::WaitFor(const std::function<bool()>& condition)
{
  // The last progress starts at the clock's epoch, so the limit counts from the start of the wait
  // until a transfer reports. If progress comes 8 seconds in, the wait may last until second 18.
  const auto began = std::chrono::steady_clock::now();
  while (!condition())
  {
    std::unique_lock lock(m_mutex);
    // An event recorded between the test of the condition and this lock is already counted here
    // and wakes nobody. The 50 ms limit bounds that delay, and it also catches conditions that
    // change without an event.
    const size_t seen = m_events.size();
    if (!m_changed.wait_for(lock, 50ms, [&] { return m_events.size() != seen; }) &&
        std::chrono::steady_clock::now() > std::max(began, m_last_progress) + 10s)
    {
      return false;
    }
  }
  return true;
}

// Moves the limit in WaitFor without waking it, as progress is not an event.
void RecordingUI::SetChunkedProgress(int, u64)
{
  const std::lock_guard lock(m_mutex);
  m_last_progress = std::chrono::steady_clock::now();
}

std::vector<std::string> RecordingUI::Events() const
{
  const std::lock_guard lock(m_mutex);
  return m_events;
}

// Matches the whole text of an event. Events are not removed, so this stays true once it has been
// true and cannot tell a second occurrence from the first.
bool RecordingUI::Saw(std::string_view event) const
{
  const std::lock_guard lock(m_mutex);
  return std::ranges::find(m_events, event) != m_events.end();
}

void RecordingUI::Record(std::string event)
{
  const std::lock_guard lock(m_mutex);
  m_events.push_back(std::move(event));
  m_changed.notify_all();
}

void RecordingUI::BootGame(const std::string& path, std::unique_ptr<BootSessionData> boot_data)
{
  {
    // The settings are copied out before the move, which leaves boot_data null.
    const std::lock_guard lock(m_mutex);
    m_booted = boot_data->netplay_settings;
    m_boot_data = std::move(boot_data);
  }
  // Record takes the same mutex, which is not recursive, so the block above must have released it.
  // Recording last also means that a test which sees the boot finds its data in place.
  Record("Boot " + path);
}

void RecordingUI::SetGame(std::string path, UICommon::GamePlatform platform, u64 title_id)
{
  const std::lock_guard lock(m_mutex);
  m_game_path = std::move(path);
  m_platform = platform;
  m_title_id = title_id;
}

std::vector<u64> RecordingUI::BootedWiiTitles() const
{
  const std::lock_guard lock(m_mutex);
  return m_boot_data ? m_boot_data->wii_sync_titles : std::vector<u64>{};
}

std::string RecordingUI::BootedWiiRoot() const
{
  const std::lock_guard lock(m_mutex);
  return m_boot_data ? m_boot_data->wii_sync_root : std::string{};
}

std::shared_ptr<const NetPlay::GameSettings> RecordingUI::BootedSettings() const
{
  const std::lock_guard lock(m_mutex);
  return m_booted;
}

// Each call builds a new GameFile from what SetGame stored last, so a later SetGame leaves files
// already handed out as they were.
std::shared_ptr<const UICommon::GameFile>
RecordingUI::FindGameFile(const NetPlay::SyncIdentifier& identifier, u8* status)
{
  if (identifier != TestGame())
  {
    *status = 1;
    return nullptr;
  }
  *status = NetPlay::GAME_STATUS_SAME_GAME;
  auto game = std::make_shared<UICommon::GameFile>();
  game->game_id = identifier.game_id;
  game->region = DiscIO::Region::NTSC_U;
  const std::lock_guard lock(m_mutex);
  game->file_path = m_game_path;
  game->platform = m_platform;
  game->title_id = m_title_id;
  return game;
}

ScriptedClient::ScriptedClient(u16 port, NetPlay::NetPlayUI& ui, const std::string& name,
                               std::vector<u16> script, u8 controllers)
    : NetPlayClient("127.0.0.1", port, ui, name, {}, controllers), m_script(std::move(script))
{
}

// A script of six entries gives entries 0 to 5 at the first six polls and entry 5 from then on.
// The test for an empty script is needed because size() - 1 would wrap around; such a client
// leaves its pad at rest.
GCPadStatus ScriptedClient::ReadLocalPad(int local_pad, bool)
{
  GCPadStatus status;
  if (local_pad == 0 && !m_script.empty())
    status.buttons = m_script[std::min(m_next++, m_script.size() - 1)];
  return status;
}

RawPeer::RawPeer(u16 port)
{
  m_host = enet_host_create(nullptr, 1, NetPlay::CHANNEL_COUNT, 0, 0);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = port;
  ENetPeer* peer = enet_host_connect(m_host, &address, NetPlay::CHANNEL_COUNT, 0);
  ENetEvent event;
  // The connection is completed while the host is serviced, for up to ten seconds here. Without a
  // connect event m_peer stays null, which is what IsConnected reports.
  if (enet_host_service(m_host, &event, 10'000) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
    m_peer = peer;
}

// The host hears of the leave at once rather than when the connection times out.
RawPeer::~RawPeer()
{
  if (m_peer)
    enet_peer_disconnect_now(m_peer, 0);
  enet_host_destroy(m_host);
}

void RawPeer::Send(const Bytes& message, u8 channel)
{
  enet_peer_send(m_peer, channel,
                 enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
  // Without the flush the packet would stay queued until the host is next serviced.
  enet_host_flush(m_host);
}

std::optional<Bytes> RawPeer::Receive()
{
  if (!m_pending.empty())
  {
    Bytes message = std::move(m_pending.front());
    m_pending.pop_front();
    return message;
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (m_peer && std::chrono::steady_clock::now() < deadline)
  {
    ENetEvent event;
    // Waiting in slices of 100 ms lets the loop look at its deadline between them.
    if (enet_host_service(m_host, &event, 100) <= 0)
      continue;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT)
    {
      // ENet has reset the peer by now, so the pointer is cleared. WaitForDisconnect and the
      // destructor rely on that.
      m_peer = nullptr;
      return std::nullopt;
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE)
    {
      Bytes message(event.packet->data, event.packet->data + event.packet->dataLength);
      // The packet belongs to the receiver of the event, so it is freed here once its bytes are
      // copied.
      enet_packet_destroy(event.packet);
      m_last_channel = event.channelID;
      return message;
    }
  }
  return std::nullopt;
}

// The host pings every second, so silence alone would never end the wait.
std::optional<Bytes> RawPeer::ReceiveMessage(NetPlay::MessageID id)
{
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline)
  {
    // Messages with another identifier are discarded on the way, so a test has to ask for messages
    // in the order in which they arrive.
    std::optional<Bytes> message = Receive();
    if (!message)
      break;
    if (!message->empty() && message->front() == u8(id))
      return message;
  }
  return std::nullopt;
}

// Receive also returns nothing after mere silence, so the result comes from m_peer. A peer that
// never connected gives true at once, hence a test should check IsConnected first.
bool RawPeer::WaitForDisconnect()
{
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (m_peer && std::chrono::steady_clock::now() < deadline && Receive())
  {
  }
  return m_peer == nullptr;
}
}  // namespace NetPlayTest

namespace NetPlayTest
{
// Port 0 lets the system choose, and the socket is then asked for the number that Port returns.
// There is room for one peer.
RawHost::RawHost()
{
  ENetAddress address{.host = ENET_HOST_ANY, .port = 0};
  m_host = enet_host_create(&address, 1, NetPlay::CHANNEL_COUNT, 0, 0);
  enet_socket_get_address(m_host->socket, &m_host->address);
}

RawHost::~RawHost()
{
  enet_host_destroy(m_host);
}

u16 RawHost::Port() const
{
  return m_host->address.port;
}

// A hundred tries of 100 ms make the ten seconds. The connect event is taken here too and supplies
// the peer for Send, so a test must receive before it sends.
std::optional<Bytes> RawHost::Receive()
{
  for (int tries = 0; tries < 100; ++tries)
  {
    ENetEvent event;
    if (enet_host_service(m_host, &event, 100) <= 0)
      continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT)
      m_peer = event.peer;
    if (event.type == ENET_EVENT_TYPE_RECEIVE)
    {
      Bytes bytes(event.packet->data, event.packet->data + event.packet->dataLength);
      enet_packet_destroy(event.packet);
      return bytes;
    }
  }
  return std::nullopt;
}

std::optional<Bytes> RawHost::ReceiveMessage(NetPlay::MessageID id)
{
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline)
  {
    std::optional<Bytes> message = Receive();
    if (!message)
      break;
    if (!message->empty() && message->front() == u8(id))
      return message;
  }
  return std::nullopt;
}

// Servicing in slices of 10 ms keeps the acknowledgements going while the flag, set by another
// thread, is noticed soon.
void RawHost::ServiceUntil(const std::atomic<bool>& done)
{
  while (!done)
  {
    ENetEvent event;
    if (enet_host_service(m_host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(event.packet);
  }
}

void RawHost::Send(const Bytes& message, u8 channel)
{
  enet_peer_send(m_peer, channel,
                 enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
  enet_host_flush(m_host);
}

IndexStub::IndexStub(Answer answer)
    : m_server([answer = std::move(answer)](const std::string& request) {
        return answer(Support::RequestPath(request));
      })
{
  AddVolatileConfigLayer();
  SetVolatileSetting(Config::NetPlay::IndexServer,
                     fmt::format("http://127.0.0.1:{}", m_server.GetPort()));
}

std::vector<std::string> IndexStub::Requests() const
{
  std::vector<std::string> lines;
  for (const std::string& request : m_server.Requests())
  {
    // The header must match to the letter, value and line end included; otherwise the path is
    // listed as "unmarked " plus the path.
    const bool marked = request.find("X-Is-Corvane: 1\r\n") != std::string::npos;
    lines.push_back(marked ? Support::RequestPath(request)
                           : "unmarked " + Support::RequestPath(request));
  }
  return lines;
}

// Every datagram is held for the same delay, so the queue is ordered by due time and Run need only
// look at its front.
struct LossyProxy::Held
{
  std::chrono::steady_clock::time_point due;
  bool to_host;
  Bytes bytes;
};

LossyProxy::LossyProxy(u16 host_port, std::chrono::milliseconds delay)
    : m_delay(delay), m_host_port(host_port)
{
  ENetAddress loopback{};
  enet_address_set_host(&loopback, "127.0.0.1");
  const ENetSocket client_side = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  const ENetSocket host_side = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  enet_socket_bind(client_side, &loopback);
  enet_socket_bind(host_side, &loopback);
  ENetAddress bound{};
  enet_socket_get_address(client_side, &bound);
  m_port = bound.port;
  m_client_side = intptr_t(client_side);
  m_host_side = intptr_t(host_side);
  // The thread starts last because Run reads the sockets set above.
  m_thread = std::thread(&LossyProxy::Run, this);
}

// The sockets may be closed only after the join, as Run uses them until it sees the flag.
LossyProxy::~LossyProxy()
{
  m_running = false;
  m_thread.join();
  enet_socket_destroy(ENetSocket(m_client_side));
  enet_socket_destroy(ENetSocket(m_host_side));
}

void LossyProxy::Run()
{
  const ENetSocket client_side = ENetSocket(m_client_side);
  const ENetSocket host_side = ENetSocket(m_host_side);
  ENetAddress host{};
  enet_address_set_host(&host, "127.0.0.1");
  host.port = m_host_port;
  // Learned from the datagrams that arrive on the client's side. Until one has come there is
  // nowhere to send the host's.
  std::optional<ENetAddress> client;
  std::deque<Held> held;
  size_t seen = 0;

  while (m_running)
  {
    ENetSocketSet sockets;
    ENET_SOCKETSET_EMPTY(sockets);
    ENET_SOCKETSET_ADD(sockets, client_side);
    ENET_SOCKETSET_ADD(sockets, host_side);
    // The set is rebuilt each round because select overwrites it. The limit of 2 ms releases held
    // datagrams near their time even when nothing arrives.
    enet_socketset_select(std::max(client_side, host_side), &sockets, nullptr, 2);

    for (const ENetSocket socket : {client_side, host_side})
    {
      if (!ENET_SOCKETSET_CHECK(sockets, socket))
        continue;
      std::array<u8, 2048> data;
      ENetBuffer buffer;
      buffer.data = data.data();
      buffer.dataLength = data.size();
      ENetAddress sender{};
      const int length = enet_socket_receive(socket, &sender, &buffer, 1);
      if (length <= 0)
        continue;
      if (socket == client_side)
        client = sender;
      // Both directions share the count: of 25 datagrams the 10th and the 20th are lost, whichever
      // way they were going.
      if (++seen % 10 == 0)
      {
        ++m_dropped;
        continue;
      }
      held.push_back({std::chrono::steady_clock::now() + m_delay, socket == client_side,
                      Bytes(data.begin(), data.begin() + length)});
    }

    while (!held.empty() && held.front().due <= std::chrono::steady_clock::now())
    {
      Held& datagram = held.front();
      ENetBuffer buffer;
      buffer.data = datagram.bytes.data();
      buffer.dataLength = datagram.bytes.size();
      if (datagram.to_host)
        enet_socket_send(host_side, &host, &buffer, 1);
      else if (client)
        enet_socket_send(client_side, &*client, &buffer, 1);
      held.pop_front();
    }
  }
}
}  // namespace NetPlayTest
