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
using Handle = SOCKET;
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

bool MakeNonBlocking(Handle handle)
{
  u_long on = 1;
  return ioctlsocket(handle, FIONBIO, &on) == 0;
}

// A failed connection shows only among the exceptions of select, not to every version's poll.
std::optional<bool> IsConnectionSettled(Handle handle)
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
using Handle = int;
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

bool MakeNonBlocking(Handle handle)
{
  const int flags = fcntl(handle, F_GETFL);
  return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::optional<bool> IsConnectionSettled(Handle handle)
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

NonBlockingSocket::Transfer Finished(long long result)
{
  if (result >= 0)
    return {NonBlockingSocket::Status::Done, size_t(result)};
  return {IsWouldBlock(LastError()) ? NonBlockingSocket::Status::WouldBlock
                                    : NonBlockingSocket::Status::Failed};
}
}  // namespace

std::optional<NonBlockingSocket> NonBlockingSocket::Create(SocketKind kind)
{
  if (kind == SocketKind::Other)
    return std::nullopt;
  const Handle handle = socket(AF_INET, kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (std::intptr_t(handle) == CLOSED)
    return std::nullopt;
  NonBlockingSocket created{std::intptr_t(handle)};
  if (!MakeNonBlocking(handle))
    return std::nullopt;
  return created;
}

NonBlockingSocket::~NonBlockingSocket()
{
  if (m_handle != CLOSED)
    CloseSocket(Handle(m_handle));
}

NonBlockingSocket::Status NonBlockingSocket::StartConnect(const IPv4Endpoint& peer)
{
  const sockaddr_in address = SocketAddress(peer);
  if (connect(Handle(m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    return Status::Done;
  return IsWouldBlock(LastError()) ? Status::WouldBlock : Status::Failed;
}

NonBlockingSocket::Status NonBlockingSocket::FinishConnect()
{
  const std::optional<bool> settled = IsConnectionSettled(Handle(m_handle));
  if (!settled)
    return Status::Failed;
  if (!*settled)
    return Status::WouldBlock;
  int error = 0;
  socklen_t size = sizeof(error);
  if (getsockopt(Handle(m_handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
          0 ||
      error != 0)
  {
    return Status::Failed;
  }
  return Status::Done;
}

NonBlockingSocket::Transfer NonBlockingSocket::Send(std::span<const u8> bytes)
{
  return Finished(send(Handle(m_handle), reinterpret_cast<const char*>(bytes.data()),
                       int(bytes.size()), SEND_FLAGS));
}

NonBlockingSocket::Transfer NonBlockingSocket::Receive(std::span<u8> buffer)
{
  return Finished(
      recv(Handle(m_handle), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0));
}

std::optional<IPv4Address> ResolveIPv4(const std::string& host)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return std::nullopt;
  IPv4Address address;
  std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
              address.size());
  freeaddrinfo(found);
  return address;
}
}  // namespace Common
