// The NAT traversal client: a host registers with a traversal server and gets a short host code;
// a client asks the server to introduce it to the host of a code, and the server has the host punch
// a hole towards the client. Its datagrams share the UDP socket of the netplay ENet host, picked
// out of ENet's receive path by the host's intercept. One traversal client and its host exist per
// process.

#pragma once

#include <array>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/TraversalCallbacks.h"

struct _ENetEvent;
struct _ENetHost;

namespace Common
{
inline constexpr size_t TRAVERSAL_PACKET_SIZE = 37;
using TraversalRequestId = std::array<u8, 8>;
// Text, padded with zeros.
using TraversalHostId = std::array<char, 8>;

enum class TraversalPacketType : u8
{
  Ack = 0,
  KeepAlive = 1,
  ClientHello = 2,
  ServerHello = 3,
  ConnectRequest = 4,
  PunchRequest = 5,
  ConnectReady = 6,
  ConnectFailed = 7,
  PortProbe = 8,
};

// The datagram written as the hole punch towards a client.
inline constexpr std::string_view TRAVERSAL_PUNCH_TEXT = "Hello from Corvane NetPlay...";

class TraversalClient
{
public:
  enum class State
  {
    Connecting = 0,
    Connected = 1,
    Failed = 2,
  };

  enum class FailureReason : u32
  {
    UnresolvedServer = 0x300,
    HelloRefused = 0x301,
    AckRefused = 0x302,
    SendFailed = 0x303,
    NoAnswer = 0x304,
  };

  TraversalClient(_ENetHost* host, const std::string& server, u16 port, u16 port_alt = 0);
  ~TraversalClient();
  TraversalClient(const TraversalClient&) = delete;
  TraversalClient& operator=(const TraversalClient&) = delete;

  void ReconnectToServer();
  // A code of more than 8 characters is refused with an alert.
  void ConnectToClient(std::string_view host_code);
  // Sends again what the server has not acknowledged, and keeps the registration alive.
  void HandleResends();
  // True when the datagram is the server's and was handled here.
  bool TestPacket(const u8* data, size_t size, const _ENetAddress& from);

  void SetCallbacks(NetPlay::TraversalCallbacks* callbacks) { m_callbacks = callbacks; }
  const TraversalHostId& GetHostId() const { return m_host_id; }
  State GetState() const { return m_state; }
  FailureReason GetFailureReason() const { return m_failure_reason; }
  _ENetHost* GetHost() const { return m_host; }

private:
  using Packet = std::array<u8, TRAVERSAL_PACKET_SIZE>;

  struct OutgoingRequest
  {
    Packet packet{};
    int send_count = 0;
    u32 last_send_ms = 0;
  };

  void HandleServerPacket(const Packet& packet);
  bool HandlePunchRequest(const Packet& packet);
  void HandleAck(const Packet& packet);
  TraversalRequestId SendRequest(TraversalPacketType type, std::span<const u8> payload = {});
  void SendStored(OutgoingRequest& request);
  struct ProbeSocket;
  struct ServerAddress
  {
    // In network order, as ENet keeps it.
    u32 host = 0;
    u16 port = 0;
  };

  bool SendToServer(std::span<const u8> bytes, bool through_probe, u16 port);
  void Fail(FailureReason reason);
  void NotifyStateChanged();
  void StartPortProbe();
  void FinishPortProbe();
  void ClosePortProbe();

  NetPlay::TraversalCallbacks* m_callbacks = nullptr;
  _ENetHost* m_host;
  TraversalHostId m_host_id{};
  std::array<u8, 19> m_external_address{};
  State m_state = State::Failed;
  FailureReason m_failure_reason{};

  TraversalRequestId m_connect_request{};
  bool m_pending_connect = false;
  std::list<OutgoingRequest> m_outgoing;

  std::string m_server;
  ServerAddress m_server_address;
  u16 m_port;
  u16 m_port_alt;
  u32 m_last_keep_alive_ms = 0;

  std::unique_ptr<ProbeSocket> m_probe;
  TraversalRequestId m_probe_request{};
  u8 m_probe_ttl = 2;
  bool m_ttl_found = false;
};

// The process-wide traversal client and the ENet host whose socket it uses, made for one server
// and one listen port; asking again for the same ones keeps them.
bool EnsureTraversalClient(const std::string& server, u16 server_port, u16 server_port_alt = 0,
                           u16 listen_port = 0);
void ReleaseTraversalClient();
TraversalClient* GetTraversalClient();

// The intercept of the traversal host: the server's datagrams and the wake-up are consumed as
// wake-up events; everything else goes on to ENet.
int TraversalInterceptCallback(_ENetHost* host, _ENetEvent* event);
}  // namespace Common
