#include "Common/Network/Socket.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>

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
