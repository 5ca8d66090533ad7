// What owners of host sockets share: the socket library's lifetime, and its errors.

#pragma once

#include "Common/CommonTypes.h"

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
}  // namespace Common
