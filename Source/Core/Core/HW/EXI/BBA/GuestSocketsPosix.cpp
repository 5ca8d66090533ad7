/*
 * Runs the guest's sockets through POSIX calls on the handles that SFML owns. A TCP connection
 * starts in ConnectFromLocal and is then followed by calling PollConnectState until m_state leaves
 * Connecting. For UDP, BindSSDP sets the socket options, binds, and joins the multicast group, in
 * that order.
 */
#include "Core/HW/EXI/BBA/GuestSockets.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/Logging/Log.h"
#include "Common/Network/Socket.h"

namespace ExpansionInterface
{
namespace
{
constexpr const char* SSDP_GROUP = "239.255.255.250";

sockaddr_in SocketAddress(const sf::IpAddress& address, u16 port)
{
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = htonl(address.toInteger());
  result.sin_port = htons(port);
  return result;
}

bool BindTo(int handle, const sf::IpAddress& address, u16 port)
{
  const sockaddr_in target = SocketAddress(address, port);
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0;
}
}  // namespace

void GuestTcpSocket::ConnectFromLocal(const sf::IpAddress& local, const sf::IpAddress& remote,
                                      u16 port)
{
  create();
  const int handle = getHandle();
  BindTo(handle, local, 0);
  m_state = ConnectState::Connecting;
  const sockaddr_in target = SocketAddress(remote, port);
  ::connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
}

GuestTcpSocket::ConnectState GuestTcpSocket::PollConnectState()
{
  if (m_state != ConnectState::Connecting)
    return m_state;

  pollfd descriptor{getHandle(), POLLOUT | POLLERR, 0};
  // The zero timeout makes this return at once; a result of 0 means the attempt is still under
  // way.
  const int ready = poll(&descriptor, 1, 0);
  if (ready < 0)
  {
    LOG_ERROR(SP1, "Failed to get BBA socket connection state: {}", Common::StrNetworkError());
    return m_state;
  }
  if (ready == 0)
    return m_state;

  int error = 0;
  socklen_t size = sizeof(error);
  // A failed attempt also ends the wait, so SO_ERROR tells failure from success. Reading it clears
  // it, hence the outcome is kept in m_state.
  if (getsockopt(getHandle(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
  {
    LOG_ERROR(SP1, "Failed to get BBA socket error state: {}", Common::StrNetworkError());
    return m_state = ConnectState::Error;
  }
  if (error != 0)
  {
    LOG_ERROR(SP1, "BBA connect failed (err={}): {}", error, Common::DecodeNetworkError(error));
    return m_state = ConnectState::Error;
  }
  sockaddr_in peer{};
  socklen_t peer_size = sizeof(peer);
  // A socket without a connection has no peer, which catches an attempt that failed but left no
  // pending error.
  if (getpeername(getHandle(), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
  {
    LOG_ERROR(SP1, "BBA connect failed to get peername: {}", Common::StrNetworkError());
    return m_state = ConnectState::Error;
  }
  LOG_INFO(SP1, "BBA connect succeeded");
  return m_state = ConnectState::Connected;
}

bool GuestUdpSocket::BindSSDP(const sf::IpAddress& local)
{
  create();
  const int handle = getHandle();
  const int reuse = 1;
  // Has to come before the bind, which may otherwise fail when another program on the host holds
  // the port.
  if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0)
    LOG_ERROR(SP1, "setsockopt failed to reuse SSDP address: {}", Common::StrNetworkError());
  const u8 loop = 1;
  if (setsockopt(handle, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) != 0)
    LOG_ERROR(SP1, "setsockopt failed to set SSDP loopback: {}", Common::StrNetworkError());

  // The wildcard address is tried first because a socket bound to one unicast address may not be
  // handed datagrams sent to the group.
  if (!BindTo(handle, sf::IpAddress::Any, SSDP_PORT))
  {
    LOG_WARNING(SP1, "bind with SSDP port and INADDR_ANY failed: {}", Common::StrNetworkError());
    if (!BindTo(handle, local, SSDP_PORT))
    {
      LOG_ERROR(SP1, "bind with SSDP port failed: {}", Common::StrNetworkError());
      // Closes the socket, so that a later create() makes a fresh one.
      unbind();
      return false;
    }
  }
  LOG_INFO(SP1, "SSDP bind successful");

  // Group traffic leaves through the interface that has the local address; the membership below
  // names the same one for arrivals.
  in_addr interface_address{htonl(local.toInteger())};
  if (setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &interface_address,
                 sizeof(interface_address)) != 0)
  {
    LOG_ERROR(SP1, "setsockopt failed to bind to the network interface: {}",
              Common::StrNetworkError());
    unbind();
    return false;
  }
  ip_mreq membership{};
  inet_pton(AF_INET, SSDP_GROUP, &membership.imr_multiaddr);
  membership.imr_interface = interface_address;
  if (setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
  {
    LOG_ERROR(SP1, "setsockopt failed to subscribe to SSDP multicast group: {}",
              Common::StrNetworkError());
    unbind();
    return false;
  }
  LOG_INFO(SP1, "SSDP multicast membership successful");
  return true;
}
}  // namespace ExpansionInterface
