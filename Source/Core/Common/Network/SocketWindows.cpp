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

namespace
{
template <typename Query>
std::optional<Common::IPv4Endpoint> QueryEndpoint(Query query, std::intptr_t socket)
{
  sockaddr_storage address{};
  int size = sizeof(address);
  if (query(SOCKET(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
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
  int size = sizeof(type);
  if (getsockopt(SOCKET(socket), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0)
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
