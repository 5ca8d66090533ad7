#include "Common/Network/Socket.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

#include "Common/Network/Address.h"

// Sockets need no start-up here.
SocketContext::SocketContext() = default;
SocketContext::~SocketContext() = default;

namespace Common
{
IPv4Endpoint IPv4Endpoint::FromSocketAddress(const sockaddr_in& socket_address)
{
  return {std::bit_cast<IPv4Address>(socket_address.sin_addr), ByteSwap(socket_address.sin_port)};
}

const char* DecodeNetworkError(s32 error_code)
{
  thread_local char text[1024];
  return strerror_r(error_code, text, sizeof(text));
}

const char* StrNetworkError()
{
  return DecodeNetworkError(errno);
}

NetworkErrorState SaveNetworkErrorState()
{
  return {errno, errno};
}

void RestoreNetworkErrorState(const NetworkErrorState& state)
{
  errno = state.runtime_error;
}
}  // namespace Common

namespace
{
template <typename Query>
std::optional<Common::IPv4Endpoint> QueryEndpoint(Query query, std::intptr_t socket)
{
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (query(int(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      address.ss_family != AF_INET)
  {
    return std::nullopt;
  }
  return Common::IPv4Endpoint::FromSocketAddress(reinterpret_cast<const sockaddr_in&>(address));
}
}  // namespace

namespace Common
{
std::optional<SocketKind> GetSocketKind(std::intptr_t socket)
{
  int type = 0;
  socklen_t size = sizeof(type);
  if (getsockopt(int(socket), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0)
    return std::nullopt;
  if (type == SOCK_STREAM)
    return SocketKind::Stream;
  if (type == SOCK_DGRAM)
    return SocketKind::Datagram;
  return SocketKind::Other;
}

std::optional<IPv4Endpoint> GetLocalEndpoint(std::intptr_t socket)
{
  return QueryEndpoint(getsockname, socket);
}

std::optional<IPv4Endpoint> GetPeerEndpoint(std::intptr_t socket)
{
  return QueryEndpoint(getpeername, socket);
}
}  // namespace Common
