#include "Common/Network/Socket.h"

#include <bit>
#include <cerrno>
#include <mutex>

#include <winsock2.h>

#include "Common/Logging/Log.h"
#include "Common/Network/Address.h"

namespace
{
std::mutex s_mutex;
u64 s_context_count = 0;

void StartSocketLibrary()
{
  WSADATA data;
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
  {
    LOG_ERROR(COMMON, "WSAStartup failed with error {}: {}", error,
              Common::DecodeNetworkError(error));
    return;
  }
  LOG_INFO(COMMON, "WSAStartup succeeded, wVersion={}.{}, wHighVersion={}.{}",
           LOBYTE(data.wVersion), HIBYTE(data.wVersion), LOBYTE(data.wHighVersion),
           HIBYTE(data.wHighVersion));
}
}  // namespace

SocketContext::SocketContext()
{
  std::lock_guard lock(s_mutex);
  if (s_context_count++ == 0)
    StartSocketLibrary();
}

SocketContext::~SocketContext()
{
  std::lock_guard lock(s_mutex);
  if (--s_context_count == 0)
    WSACleanup();
}

namespace Common
{
IPv4Endpoint IPv4Endpoint::FromSocketAddress(const sockaddr_in& socket_address)
{
  return {std::bit_cast<IPv4Address>(socket_address.sin_addr), ByteSwap(socket_address.sin_port)};
}

const char* DecodeNetworkError(s32 error_code)
{
  thread_local char text[1024];
  text[0] = '\0';
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_MAX_WIDTH_MASK,
                 nullptr, DWORD(error_code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                 sizeof(text), nullptr);
  return text;
}

const char* StrNetworkError()
{
  return DecodeNetworkError(WSAGetLastError());
}

NetworkErrorState SaveNetworkErrorState()
{
  const s32 socket_error = WSAGetLastError();
  return {errno, socket_error};
}

void RestoreNetworkErrorState(const NetworkErrorState& state)
{
  errno = state.runtime_error;
  WSASetLastError(state.socket_error);
}
}  // namespace Common
