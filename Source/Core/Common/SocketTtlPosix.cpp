/*
 * Reads and sets a socket's IPv4 time-to-live through the POSIX socket options, narrowing the
 * handle to the int descriptor they take.
 */
#include "Common/SocketTtl.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace Common
{
std::optional<int> GetSocketTtl(std::uintptr_t socket)
{
  int ttl = 0;
  socklen_t size = sizeof(ttl);
  if (getsockopt(int(socket), IPPROTO_IP, IP_TTL, &ttl, &size) != 0)
    return std::nullopt;
  return ttl;
}

bool SetSocketTtl(std::uintptr_t socket, int ttl)
{
  return setsockopt(int(socket), IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl)) == 0;
}
}  // namespace Common
