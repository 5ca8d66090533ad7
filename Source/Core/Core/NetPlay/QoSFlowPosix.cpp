/*
 * Marks the traffic by setting IP_TOS on the ENet host's socket, which takes no handle or flow, so
 * there is nothing to release. Moving hands over the peer and the active state and leaves the
 * source inactive.
 */
#include "Core/NetPlay/QoSFlow.h"

#include <algorithm>
#include <utility>

#include <enet/enet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

namespace NetPlay
{
QoSFlow::QoSFlow(_ENetPeer* peer, u8 traffic_class) : m_peer(peer)
{
  const int tos = traffic_class;
  // The option belongs to the socket, so it affects all peers of the same ENet host. A null peer
  // leaves the object inactive.
  m_active = peer && setsockopt(peer->host->socket, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == 0;
}

QoSFlow::~QoSFlow() = default;

QoSFlow::QoSFlow(QoSFlow&& other) noexcept
    : m_peer(std::exchange(other.m_peer, nullptr)), m_active(std::exchange(other.m_active, false))
{
}

QoSFlow& QoSFlow::operator=(QoSFlow&& other) noexcept
{
  m_peer = std::exchange(other.m_peer, nullptr);
  m_active = std::exchange(other.m_active, false);
  return *this;
}

void QoSFlow::Release() {}
}  // namespace NetPlay
