/*
 * Registers with a traversal server over the socket of an ENet host, asks it for connections by
 * host code and answers its punch requests. Requests wait in m_outgoing until acknowledged;
 * HandleResends must be called regularly to repeat them, give up on them and keep the registration
 * alive. Incoming datagrams pass from TraversalInterceptCallback to TestPacket and
 * HandleServerPacket, which updates the state and tells m_callbacks. After registration, a second
 * socket finds by trial the TTL for later punches.
 */
#include "Common/TraversalClient.h"

#include <algorithm>
#include <cstring>

#include <enet/enet.h>

#include "Common/Alert.h"
#include "Common/Crypto/Random.h"
#include "Common/ENet.h"
#include "Common/Logging/Log.h"
#include "Common/SocketTtl.h"

namespace Common
{
namespace
{
using ENet::HostPtr;

// The type is byte 0 and the request's id bytes 1 to 8, which leaves 37 - 9 = 28 bytes of payload.
constexpr size_t PAYLOAD_OFFSET = 1 + sizeof(TraversalRequestId);
constexpr u32 RESEND_INTERVAL_MS = 300;
// The wait grows by 300 ms with each send, so an unanswered request goes out at about 0, 300, 900,
// 1800 and 3000 ms and is given up at 4500.
constexpr int MOST_SENDS = 5;
constexpr u32 KEEP_ALIVE_INTERVAL_MS = 500;
constexpr u32 PROBE_ANSWER_WAIT_MS = 50;
constexpr u8 PROBE_TTL_LIMIT = 32;
constexpr u8 PROTOCOL_VERSION = 0;

// A traversal address: whether it is IPv6, 16 address bytes (IPv4 in the first four, in network
// order), and the port in network order.
constexpr size_t ADDRESS_SIZE = 19;

// The host stays in network order and the port is in host order, the way ENetAddress holds them.
struct AddressFields
{
  bool is_ipv6;
  u32 host;
  u16 port;
};

AddressFields ReadAddress(std::span<const u8> bytes)
{
  AddressFields address{.is_ipv6 = bytes[0] != 0, .host = 0, .port = 0};
  std::memcpy(&address.host, &bytes[1], sizeof(address.host));
  // Bytes 0x1F and 0x90 give port 8080.
  address.port = u16(bytes[17] << 8 | bytes[18]);
  return address;
}

TraversalRequestId NewRequestId()
{
  TraversalRequestId id;
  Random::Generate(id.data(), id.size());
  return id;
}

// Members are destroyed in reverse order, so the client goes before the host it points to.
struct Shared
{
  HostPtr host;
  std::unique_ptr<TraversalClient> client;
  std::string server;
  u16 port = 0;
  u16 port_alt = 0;
  u16 listen_port = 0;
};

Shared& TheShared()
{
  static Shared shared;
  return shared;
}
}  // namespace

struct TraversalClient::ProbeSocket
{
  explicit ProbeSocket(ENetSocket opened) : socket(opened) {}
  ~ProbeSocket() { enet_socket_destroy(socket); }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;

  ENetSocket socket;
};

TraversalClient::TraversalClient(_ENetHost* host, const std::string& server, u16 port, u16 port_alt)
    : m_host(host), m_server(server), m_port(port), m_port_alt(port_alt)
{
  // In place before the hello goes out, so that its answer is not left to ENet. No callbacks can
  // be set yet: a failure during construction shows only in GetState.
  m_host->intercept = TraversalInterceptCallback;
  ReconnectToServer();
}

TraversalClient::~TraversalClient() = default;

void TraversalClient::ReconnectToServer()
{
  ENetAddress address{};
  if (enet_address_set_host(&address, m_server.c_str()) != 0)
  {
    m_state = State::Failed;
    m_failure_reason = FailureReason::UnresolvedServer;
  }
  else
  {
    m_server_address = {.host = address.host, .port = m_port};
    m_outgoing.clear();
    // Set before the send, which may change it to Failed; a ServerHello is accepted in this state
    // alone.
    m_state = State::Connecting;
    const u8 version[] = {PROTOCOL_VERSION};
    SendRequest(TraversalPacketType::ClientHello, version);
  }
  NotifyStateChanged();
}

void TraversalClient::ConnectToClient(std::string_view host_code)
{
  if (host_code.size() > sizeof(TraversalHostId))
  {
    ALERT_WARNING("Host too long");
    return;
  }
  TraversalHostId id{};
  std::ranges::copy(host_code, id.begin());
  // A new request replaces the id waited for, so answers to an earlier code are acknowledged but
  // no longer reported.
  m_connect_request = SendRequest(TraversalPacketType::ConnectRequest,
                                  std::span(reinterpret_cast<const u8*>(id.data()), id.size()));
  m_pending_connect = true;
}

TraversalRequestId TraversalClient::SendRequest(TraversalPacketType type,
                                                std::span<const u8> payload)
{
  // Stored before it is sent, so HandleResends can repeat the same bytes under the same id. The
  // packet starts zeroed, so a short payload ends in zeros.
  OutgoingRequest& request = m_outgoing.emplace_back();
  const TraversalRequestId id = NewRequestId();
  request.packet[0] = u8(type);
  std::ranges::copy(id, request.packet.begin() + 1);
  std::ranges::copy(payload.first(std::min(payload.size(), request.packet.size() - PAYLOAD_OFFSET)),
                    request.packet.begin() + PAYLOAD_OFFSET);
  SendStored(request);
  return id;
}

void TraversalClient::SendStored(OutgoingRequest& request)
{
  ++request.send_count;
  request.last_send_ms = enet_time_get();
  const bool is_probe = TraversalPacketType(request.packet[0]) == TraversalPacketType::PortProbe;
  if (!SendToServer(request.packet, is_probe && m_probe, m_port))
    Fail(FailureReason::SendFailed);
}

bool TraversalClient::SendToServer(std::span<const u8> bytes, bool through_probe, u16 port)
{
  ENetAddress address{.host = m_server_address.host, .port = port};
  ENetBuffer buffer;
  buffer.data = const_cast<u8*>(bytes.data());
  buffer.dataLength = bytes.size();
  const ENetSocket socket = through_probe ? m_probe->socket : m_host->socket;
  return enet_socket_send(socket, &address, &buffer, 1) == int(bytes.size());
}

void TraversalClient::Fail(FailureReason reason)
{
  m_state = State::Failed;
  m_failure_reason = reason;
  NotifyStateChanged();
}

void TraversalClient::NotifyStateChanged()
{
  if (m_callbacks)
    m_callbacks->OnTraversalStateChanged();
}

void TraversalClient::HandleResends()
{
  const u32 now = enet_time_get();
  for (OutgoingRequest& request : m_outgoing)
  {
    // Unsigned subtraction keeps the age right when the 32-bit clock wraps.
    if (now - request.last_send_ms < RESEND_INTERVAL_MS * u32(request.send_count))
      continue;
    if (request.send_count >= MOST_SENDS)
    {
      // Destroys the request the loop is looking at, so the loop must be left at once.
      m_outgoing.clear();
      Fail(FailureReason::NoAnswer);
      return;
    }
    SendStored(request);
    if (m_state == State::Failed)
      return;
  }
  // Keep-alives are stored requests too: a server that falls silent is noticed when one of them
  // runs out of sends.
  if (m_state == State::Connected && now - m_last_keep_alive_ms >= KEEP_ALIVE_INTERVAL_MS)
  {
    m_last_keep_alive_ms = now;
    SendRequest(TraversalPacketType::KeepAlive,
                std::span(reinterpret_cast<const u8*>(m_host_id.data()), m_host_id.size()));
  }
}

bool TraversalClient::TestPacket(const u8* data, size_t size, const _ENetAddress& from)
{
  if (from.host != m_server_address.host || from.port != m_server_address.port)
    return false;
  if (size < TRAVERSAL_PACKET_SIZE)
  {
    LOG_ERROR(NETPLAY, "Received too-short traversal packet.");
    return false;
  }
  Packet packet;
  std::copy_n(data, packet.size(), packet.begin());
  HandleServerPacket(packet);
  return true;
}

void TraversalClient::HandleServerPacket(const Packet& packet)
{
  const TraversalPacketType type{packet[0]};
  bool ok = true;
  // Breaking out of the switch leads to the acknowledgement at the end, so repeated, stale and
  // unknown packets get one too. An Ack returns early and is itself never acknowledged.
  switch (type)
  {
  case TraversalPacketType::Ack:
    HandleAck(packet);
    return;
  case TraversalPacketType::ServerHello:
    if (m_state != State::Connecting)
      break;
    if (packet[PAYLOAD_OFFSET] == 0)
    {
      Fail(FailureReason::HelloRefused);
      break;
    }
    // Byte 9 was the verdict; the id fills bytes 10 to 17 and the external address 18 to 36, the
    // packet's last. StartPortProbe sends the id, so it has to be copied first.
    std::copy_n(packet.begin() + PAYLOAD_OFFSET + 1, m_host_id.size(), m_host_id.begin());
    std::copy_n(packet.begin() + PAYLOAD_OFFSET + 1 + m_host_id.size(), m_external_address.size(),
                m_external_address.begin());
    StartPortProbe();
    m_state = State::Connected;
    NotifyStateChanged();
    break;
  case TraversalPacketType::PunchRequest:
    ok = HandlePunchRequest(packet);
    break;
  case TraversalPacketType::ConnectReady:
  case TraversalPacketType::ConnectFailed:
  {
    // Bytes 9 to 16 name the connect request being answered, while bytes 1 to 8 are this packet's
    // own id. Once m_pending_connect is cleared, a repeated answer no longer reaches the
    // callbacks.
    if (!m_pending_connect || !std::equal(m_connect_request.begin(), m_connect_request.end(),
                                          packet.begin() + PAYLOAD_OFFSET))
    {
      break;
    }
    m_pending_connect = false;
    const size_t after_id = PAYLOAD_OFFSET + sizeof(TraversalRequestId);
    if (type == TraversalPacketType::ConnectFailed)
    {
      if (m_callbacks)
        m_callbacks->OnConnectFailed(packet[after_id]);
      break;
    }
    const AddressFields host = ReadAddress(std::span(packet).subspan(after_id, ADDRESS_SIZE));
    // An IPv6 host cannot be reached from this IPv4 socket: the empty address says so.
    const ENetAddress address =
        host.is_ipv6 ? ENetAddress{} : ENetAddress{.host = host.host, .port = host.port};
    if (m_callbacks)
      m_callbacks->OnConnectReady(address);
    break;
  }
  default:
    LOG_WARNING(NETPLAY, "Received unknown packet with type {}", packet[0]);
    break;
  }

  Packet ack{};
  ack[0] = u8(TraversalPacketType::Ack);
  std::copy_n(packet.begin() + 1, sizeof(TraversalRequestId), ack.begin() + 1);
  ack[PAYLOAD_OFFSET] = ok;
  if (!SendToServer(ack, false, m_port))
    Fail(FailureReason::SendFailed);
}

// The result becomes the ack's verdict: false for a target this socket cannot address, true once a
// punch was tried, whether or not the send worked.
bool TraversalClient::HandlePunchRequest(const Packet& packet)
{
  const AddressFields target = ReadAddress(std::span(packet).subspan(PAYLOAD_OFFSET, ADDRESS_SIZE));
  if (target.is_ipv6 || target.port == 0)
    return false;
  const ENetAddress address{.host = target.host, .port = target.port};
  ENetBuffer buffer;
  buffer.data = const_cast<char*>(TRAVERSAL_PUNCH_TEXT.data());
  buffer.dataLength = TRAVERSAL_PUNCH_TEXT.size();
  const std::uintptr_t socket = std::uintptr_t(m_host->socket);
  // The low TTL lets the punch open the near router's mapping and expire on the way. ENet's
  // traffic uses the same socket, so the normal TTL must come back right after; if it cannot be
  // read, it is left alone.
  const std::optional<int> normal_ttl = m_ttl_found ? GetSocketTtl(socket) : std::nullopt;
  if (normal_ttl)
    SetSocketTtl(socket, m_probe_ttl);
  enet_socket_send(m_host->socket, &address, &buffer, 1);
  if (normal_ttl)
    SetSocketTtl(socket, *normal_ttl);
  return true;
}

void TraversalClient::HandleAck(const Packet& packet)
{
  if (packet[PAYLOAD_OFFSET] == 0)
  {
    Fail(FailureReason::AckRefused);
    return;
  }
  const auto request = std::ranges::find_if(m_outgoing, [&](const OutgoingRequest& outgoing) {
    return std::equal(outgoing.packet.begin() + 1, outgoing.packet.begin() + PAYLOAD_OFFSET,
                      packet.begin() + 1);
  });
  if (request == m_outgoing.end())
    return;
  // Worked out before the erase, which invalidates the iterator. The id check keeps a late ack of
  // an earlier probe from ending the current one.
  const bool is_probe =
      TraversalPacketType(request->packet[0]) == TraversalPacketType::PortProbe &&
      std::equal(m_probe_request.begin(), m_probe_request.end(), packet.begin() + 1);
  m_outgoing.erase(request);
  if (is_probe && m_probe)
    FinishPortProbe();
}

// Tries one TTL from a new socket on a port the system picks: first a keep-alive to the alternate
// port, then a PortProbe request to the main one, whose ack leads to FinishPortProbe. If the
// socket cannot be set up, probing ends and the registration goes on.
void TraversalClient::StartPortProbe()
{
  ClosePortProbe();
  const ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (socket == ENET_SOCKET_NULL)
    return;
  m_probe = std::make_unique<ProbeSocket>(socket);
  const ENetAddress any{.host = ENET_HOST_ANY, .port = 0};
  if (enet_socket_bind(socket, &any) != 0 ||
      enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1) != 0)
  {
    ClosePortProbe();
    return;
  }

  // The keep-alive goes to the other port with the probe's TTL: if the router's mapping opens
  // for it, the server's answer on the main port finds its way back.
  Packet keep_alive{};
  keep_alive[0] = u8(TraversalPacketType::KeepAlive);
  const TraversalRequestId id = NewRequestId();
  std::ranges::copy(id, keep_alive.begin() + 1);
  std::copy_n(m_host_id.begin(), m_host_id.size(), keep_alive.begin() + PAYLOAD_OFFSET);
  const std::optional<int> normal_ttl = GetSocketTtl(std::uintptr_t(socket));
  SetSocketTtl(std::uintptr_t(socket), m_probe_ttl);
  const bool sent = SendToServer(keep_alive, true, m_port_alt);
  if (normal_ttl)
    SetSocketTtl(std::uintptr_t(socket), *normal_ttl);
  if (!sent)
  {
    ClosePortProbe();
    return;
  }
  m_probe_request =
      SendRequest(TraversalPacketType::PortProbe,
                  std::span(reinterpret_cast<const u8*>(m_host_id.data()), m_host_id.size()));
}

// The server answers a probe on the probe socket; only its own address counts as the answer.
void TraversalClient::FinishPortProbe()
{
  bool answered = false;
  const u32 deadline = enet_time_get() + PROBE_ANSWER_WAIT_MS;
  // Blocks the thread that services the host for up to 50 ms. A datagram from elsewhere or an
  // interrupted wait leads to another round with the time that is left.
  for (u32 now = enet_time_get(); !answered && now < deadline; now = enet_time_get())
  {
    u32 condition = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
    if (enet_socket_wait(m_probe->socket, &condition, deadline - now) != 0)
      break;
    if (!(condition & ENET_SOCKET_WAIT_RECEIVE))
      continue;
    Packet answer;
    ENetBuffer buffer;
    buffer.data = answer.data();
    buffer.dataLength = answer.size();
    ENetAddress sender{};
    if (enet_socket_receive(m_probe->socket, &sender, &buffer, 1) > 0 &&
        sender.host == m_server_address.host)
    {
      answered = true;
    }
  }
  ClosePortProbe();
  // TTLs are tried upwards from 2, so the first answer marks the smallest that got one. After 31
  // the search ends without a result.
  if (answered)
  {
    m_ttl_found = true;
    if (m_callbacks)
      m_callbacks->OnTtlDetermined(m_probe_ttl);
  }
  else if (++m_probe_ttl < PROBE_TTL_LIMIT)
  {
    StartPortProbe();
  }
}

void TraversalClient::ClosePortProbe()
{
  m_probe.reset();
}

// True means that a host exists, even if the client has already failed to resolve the server, so
// check GetState. When no host can be made, the old pair is gone as well and the next call tries
// again.
bool EnsureTraversalClient(const std::string& server, u16 server_port, u16 server_port_alt,
                           u16 listen_port)
{
  Shared& shared = TheShared();
  if (shared.host && shared.client && shared.server == server && shared.port == server_port &&
      shared.port_alt == server_port_alt && shared.listen_port == listen_port)
  {
    return true;
  }
  shared.server = server;
  shared.port = server_port;
  shared.port_alt = server_port_alt;
  shared.listen_port = listen_port;

  const ENetAddress address{.host = ENET_HOST_ANY, .port = listen_port};
  HostPtr host(enet_host_create(&address, 50, 3, 0, 0));
  shared.client.reset();
  shared.host.reset();
  if (!host)
    return false;
  ENet::ClampMTU(host.get());
  // With listen_port 0 the system picks the port; this reads back which.
  enet_socket_get_address(host->socket, &host->address);
  shared.host = std::move(host);
  shared.client =
      std::make_unique<TraversalClient>(shared.host.get(), server, server_port, server_port_alt);
  return true;
}

void ReleaseTraversalClient()
{
  Shared& shared = TheShared();
  shared.client.reset();
  shared.host.reset();
}

TraversalClient* GetTraversalClient()
{
  return TheShared().client.get();
}

// 1 tells ENet that the datagram is dealt with and an event is ready; 0 lets it parse the datagram
// itself.
int TraversalInterceptCallback(_ENetHost* host, _ENetEvent* event)
{
  TraversalClient* client = GetTraversalClient();
  const bool handled =
      client && client->GetHost() == host &&
      client->TestPacket(host->receivedData, host->receivedDataLength, host->receivedAddress);
  if (!handled && !ENet::IsWakeupDatagram(*host))
    return 0;
  const int type = ENet::WAKEUP_EVENT_TYPE;
  std::memcpy(&event->type, &type, sizeof(type));
  return 1;
}
}  // namespace Common
