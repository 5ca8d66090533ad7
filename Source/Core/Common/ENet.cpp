/*
 * Sends reliable netplay packets and provides the loopback datagram that ends a network thread's
 * wait early. SendReliable and SendReliableToAll create a packet, queue it and then destroy it if
 * no peer took it. SendWakeupDatagram posts a zero byte to the host's own port, and
 * WakeupInterceptCallback turns its arrival into an event of the wake-up type instead of letting
 * ENet parse it.
 */
#include "Common/ENet.h"

#include <algorithm>
#include <cstring>

#include <enet/enet.h>

#include "Common/Logging/Log.h"

namespace Common::ENet
{
namespace
{
constexpr enet_uint32 LOOPBACK = 0x7F00'0001;

ENetPacket* CreatePacket(std::span<const u8> message)
{
  ENetPacket* packet =
      enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet)
    LOG_ERROR(NETPLAY, "Failed to create ENetPacket ({} bytes).", message.size());
  return packet;
}

bool Queue(ENetPeer* peer, ENetPacket* packet, u8 channel)
{
  if (!peer)
  {
    LOG_ERROR(NETPLAY, "Target socket is null.");
    return false;
  }
  if (const int error = enet_peer_send(peer, channel, packet); error != 0)
  {
    LOG_ERROR(NETPLAY, "Failed to send ENetPacket (error code {}).", error);
    return false;
  }
  return true;
}

// Each successful enet_peer_send raises referenceCount, and ENet frees the packet once the last
// reference goes. At zero no peer holds it, so it would leak.
void DestroyIfUntaken(ENetPacket* packet)
{
  if (packet->referenceCount == 0)
    enet_packet_destroy(packet);
}
}  // namespace

void HostDeleter::operator()(_ENetHost* host) const
{
  enet_host_destroy(host);
}

Library::Library() : m_ready(enet_initialize() == 0) {}

Library::~Library()
{
  if (m_ready)
    enet_deinitialize();
}

bool IsWakeupDatagram(const _ENetHost& host)
{
  return host.receivedDataLength == 1 && host.receivedData[0] == 0 &&
         host.receivedAddress.host == ENET_HOST_TO_NET_32(LOOPBACK);
}

int EventType(const _ENetEvent& event)
{
  static_assert(sizeof(event.type) == sizeof(int));
  int type;
  std::memcpy(&type, &event.type, sizeof(type));
  return type;
}

int WakeupInterceptCallback(_ENetHost* host, _ENetEvent* event)
{
  if (!IsWakeupDatagram(*host))
    return 0;
  const int type = WAKEUP_EVENT_TYPE;
  std::memcpy(&event->type, &type, sizeof(type));
  // A return of 1 tells ENet that the datagram has been handled.
  return 1;
}

int SendWakeupDatagram(_ENetHost* host)
{
  ENetAddress address{.host = ENET_HOST_TO_NET_32(LOOPBACK), .port = host->address.port};
  // A recorded port of 0 is no destination, so the port actually bound is asked of the socket.
  if (address.port == 0)
  {
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    address.port = bound.port;
  }
  // The buffer's fields lie in a different order on each host.
  u8 zero = 0;
  ENetBuffer buffer;
  buffer.data = &zero;
  buffer.dataLength = 1;
  return enet_socket_send(host->socket, &address, &buffer, 1);
}

bool SendReliable(_ENetPeer* peer, std::span<const u8> message, u8 channel)
{
  ENetPacket* packet = CreatePacket(message);
  if (!packet)
    return false;
  const bool sent = Queue(peer, packet, channel);
  DestroyIfUntaken(packet);
  return sent;
}

bool SendReliableToAll(std::span<_ENetPeer* const> peers, std::span<const u8> message, u8 channel)
{
  ENetPacket* packet = CreatePacket(message);
  if (!packet)
    return false;
  bool all_sent = true;
  // A null or failing peer makes the result false, but the remaining peers still get the packet.
  for (ENetPeer* peer : peers)
    all_sent &= Queue(peer, packet, channel);
  DestroyIfUntaken(packet);
  return all_sent;
}

void ClampMTU(_ENetHost* host)
{
  host->mtu = std::min<enet_uint32>(host->mtu, MAX_MTU);
}
}  // namespace Common::ENet
