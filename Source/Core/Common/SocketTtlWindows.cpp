/*
 * Reads and sets a socket's IPv4 time-to-live through Winsock, which takes the value as a DWORD
 * behind a char pointer, hence the casts and the conversions from and to int.
 */
#include "Common/SocketTtl.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Common
{
std::optional<int> GetSocketTtl(std::uintptr_t socket)
{
  DWORD ttl = 0;
  int size = sizeof(ttl);
  if (getsockopt(SOCKET(socket), IPPROTO_IP, IP_TTL, reinterpret_cast<char*>(&ttl), &size) != 0)
    return std::nullopt;
  return int(ttl);
}

bool SetSocketTtl(std::uintptr_t socket, int ttl)
{
  const DWORD value = DWORD(ttl);
  return setsockopt(SOCKET(socket), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&value),
                    sizeof(value)) == 0;
}
}  // namespace Common
