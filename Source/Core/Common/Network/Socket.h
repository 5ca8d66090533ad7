// What owners of host sockets share: the socket library's lifetime, and its errors.

#pragma once

#include <cstdint>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"

// The host's socket library is ready for as long as any of these exists.
class SocketContext
{
public:
  SocketContext();
  ~SocketContext();
  SocketContext(const SocketContext&) = delete;
  SocketContext& operator=(const SocketContext&) = delete;
};

namespace Common
{
// The text lasts until the same thread calls either of these again.
const char* DecodeNetworkError(s32 error_code);
const char* StrNetworkError();

struct NetworkErrorState
{
  s32 runtime_error;
  s32 socket_error;
};

// For work that must not disturb the error of a socket call made before it.
NetworkErrorState SaveNetworkErrorState();
void RestoreNetworkErrorState(const NetworkErrorState& state);

enum class SocketKind
{
  Stream,
  Datagram,
  Other,
};

// What the host says of an open socket; none when it cannot tell, or the address is not IPv4.
std::optional<SocketKind> GetSocketKind(std::intptr_t socket);
std::optional<IPv4Endpoint> GetLocalEndpoint(std::intptr_t socket);
std::optional<IPv4Endpoint> GetPeerEndpoint(std::intptr_t socket);
}  // namespace Common
