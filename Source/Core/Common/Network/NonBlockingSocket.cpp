#include "Common/Network/NonBlockingSocket.h"

#include <bit>
#include <cerrno>
#include <cstring>

// The two hosts' interfaces differ in little more than spelling.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

namespace
{
using NativeSocket = SOCKET;
constexpr int SEND_FLAGS = 0;
const auto CloseSocket = closesocket;

int LastError()
{
  return WSAGetLastError();
}

bool IsWouldBlock(int error)
{
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

bool MakeNonBlocking(NativeSocket handle)
{
  u_long on = 1;
  return ioctlsocket(handle, FIONBIO, &on) == 0;
}

// A failed connection shows only among the exceptions of select, not to every version's poll.
std::optional<bool> IsConnectionSettled(NativeSocket handle)
{
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(handle, &writable);
  FD_SET(handle, &failed);
  timeval now{};
  const int ready = select(0, nullptr, &writable, &failed, &now);
  if (ready < 0)
    return std::nullopt;
  return ready > 0;
}
}  // namespace
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using NativeSocket = int;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr auto CloseSocket = close;

int LastError()
{
  return errno;
}

bool IsWouldBlock(int error)
{
  return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR;
}

bool MakeNonBlocking(NativeSocket handle)
{
  const int flags = fcntl(handle, F_GETFL);
  return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::optional<bool> IsConnectionSettled(NativeSocket handle)
{
  pollfd request{handle, POLLOUT, 0};
  const int ready = poll(&request, 1, 0);
  if (ready < 0)
    return errno == EINTR ? std::optional(false) : std::nullopt;
  return ready > 0;
}
}  // namespace
#endif

namespace Common
{
namespace
{
sockaddr_in SocketAddress(const IPv4Endpoint& endpoint)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.GetPortValue());
  std::memcpy(&address.sin_addr, endpoint.address.data(), endpoint.address.size());
  return address;
}

SocketTransfer Finished(long long result)
{
  if (result >= 0)
    return {SocketStatus::Done, size_t(result)};
  return {IsWouldBlock(LastError()) ? SocketStatus::WouldBlock : SocketStatus::Failed};
}

class HostSockets final : public SocketHost
{
public:
  std::optional<Handle> Open(SocketKind kind) override
  {
    if (kind == SocketKind::Other)
      return std::nullopt;
    const auto handle =
        NativeSocket(socket(AF_INET, kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM, 0));
    if (std::intptr_t(handle) == -1)
      return std::nullopt;
    if (!MakeNonBlocking(handle))
    {
      CloseSocket(handle);
      return std::nullopt;
    }
    return std::intptr_t(handle);
  }

  void Close(Handle socket) override { CloseSocket(NativeSocket(socket)); }

  SocketStatus StartConnect(Handle socket, const IPv4Endpoint& peer) override
  {
    const sockaddr_in address = SocketAddress(peer);
    if (connect(NativeSocket(socket), reinterpret_cast<const sockaddr*>(&address),
                sizeof(address)) == 0)
    {
      return SocketStatus::Done;
    }
    return IsWouldBlock(LastError()) ? SocketStatus::WouldBlock : SocketStatus::Failed;
  }

  SocketStatus FinishConnect(Handle socket) override
  {
    const std::optional<bool> settled = IsConnectionSettled(NativeSocket(socket));
    if (!settled)
      return SocketStatus::Failed;
    if (!*settled)
      return SocketStatus::WouldBlock;
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(NativeSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &size) != 0 ||
        error != 0)
    {
      return SocketStatus::Failed;
    }
    return SocketStatus::Done;
  }

  SocketTransfer Send(Handle socket, std::span<const u8> bytes) override
  {
    return Finished(send(NativeSocket(socket), reinterpret_cast<const char*>(bytes.data()),
                         int(bytes.size()), SEND_FLAGS));
  }

  SocketTransfer Receive(Handle socket, std::span<u8> buffer) override
  {
    return Finished(
        recv(NativeSocket(socket), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0));
  }

  std::optional<IPv4Address> Resolve(const std::string& name) override
  {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
      return std::nullopt;
    IPv4Address address;
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
                address.size());
    freeaddrinfo(found);
    return address;
  }
};
}  // namespace

// Never destroyed: a socket that lives until the program exits, in an emulated console that is torn
// down with the program's other statics, still closes through it.
SocketHost& SocketHost::System()
{
  static HostSockets* const host = new HostSockets;
  return *host;
}

std::optional<NonBlockingSocket> NonBlockingSocket::Create(SocketKind kind, SocketHost& host)
{
  const std::optional<SocketHost::Handle> handle = host.Open(kind);
  if (!handle)
    return std::nullopt;
  return NonBlockingSocket(host, *handle);
}

NonBlockingSocket::~NonBlockingSocket()
{
  if (m_handle != CLOSED)
    m_host->Close(m_handle);
}
}  // namespace Common
