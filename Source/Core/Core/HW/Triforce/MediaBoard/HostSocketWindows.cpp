/*
 * Turns the media board's socket calls into WinSock ones. Handles are converted to HostSocket and
 * back, so that callers can test for one invalid value on every host. Option numbers, option
 * values and millisecond time-outs go through unconverted, since the guest's conventions are
 * WinSock's. Calls need WinSock to be started, which the owner's SocketContext sees to, and leave
 * their errors for WSAGetLastError instead of errno.
 */
#include "Core/HW/Triforce/MediaBoard/HostSocket.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Triforce
{
namespace
{
// Address and port are copied unswapped, being in network byte order already.
sockaddr_in ToSocketAddress(const SocketEndpoint& endpoint)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

SOCKET Handle(HostSocket socket)
{
  return SOCKET(socket);
}

// SOCKET is unsigned and its invalid value is the largest one, so it is mapped to the signed -1
// explicitly. The way back through Handle gives INVALID_SOCKET again.
HostSocket FromHandle(SOCKET handle)
{
  return handle == INVALID_SOCKET ? INVALID_HOST_SOCKET : HostSocket(handle);
}
}  // namespace

HostSocket OpenSocket(SocketKind kind)
{
  const bool stream = kind == SocketKind::Stream;
  // The send and receive time-outs work reliably only on sockets made with the overlapped flag.
  // The other flag keeps child processes from inheriting the handle.
  const SOCKET handle =
      WSASocketW(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP,
                 nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return FromHandle(handle);
}

s32 CloseSocket(HostSocket socket)
{
  // A SOCKET is not a C runtime descriptor, so close would not do here.
  return closesocket(Handle(socket));
}

s32 BindSocket(HostSocket socket, const SocketEndpoint& endpoint)
{
  const sockaddr_in address = ToSocketAddress(endpoint);
  return bind(Handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

s32 ConnectSocket(HostSocket socket, const SocketEndpoint& endpoint)
{
  const sockaddr_in address = ToSocketAddress(endpoint);
  return connect(Handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

s32 ListenSocket(HostSocket socket, s32 backlog)
{
  return listen(Handle(socket), backlog);
}

HostSocket AcceptSocket(HostSocket socket, SocketEndpoint& peer)
{
  sockaddr_in address{};
  int size = sizeof(address);
  const SOCKET accepted = accept(Handle(socket), reinterpret_cast<sockaddr*>(&address), &size);
  // Written after a failure as well, when the zeroed address makes it address 0, port 0.
  peer = {address.sin_addr.s_addr, address.sin_port};
  return FromHandle(accepted);
}

// WinSock counts bytes in an int, so the buffer must stay below 2 GiB. 0 means that the peer of a
// stream has closed its side; a failure gives -1.
s32 ReceiveSocket(HostSocket socket, std::span<u8> buffer)
{
  return recv(Handle(socket), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
}

s32 SendSocket(HostSocket socket, std::span<const u8> buffer)
{
  // No flag is needed against signals, which WinSock does not raise for a lost connection.
  return send(Handle(socket), reinterpret_cast<const char*>(buffer.data()), int(buffer.size()), 0);
}

// The guest's numbers are WinSock's own.
s32 SetSocketOption(HostSocket socket, u32 level, u32 option, std::span<const u8> value)
{
  // A time-out is a DWORD of milliseconds and a linger two 16-bit halves here too, so the guest's
  // bytes fit as they are. WinSock itself refuses pairs that it does not know.
  return setsockopt(Handle(socket), int(level), int(option),
                    reinterpret_cast<const char*>(value.data()), int(value.size()));
}

s32 SetSendTimeout(HostSocket socket, u32 milliseconds)
{
  // WinSock takes the milliseconds as a DWORD, not as a timeval; 0 switches the time-out off.
  const DWORD value = milliseconds;
  return setsockopt(Handle(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value),
                    sizeof(value));
}

s32 SetReceiveTimeout(HostSocket socket, u32 milliseconds)
{
  const DWORD value = milliseconds;
  return setsockopt(Handle(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                    sizeof(value));
}

namespace
{
// Gives 0 both for a socket without a time-out and for one that cannot be read. The value is in
// milliseconds already, so there is nothing to round.
u32 GetTimeOption(HostSocket socket, int option)
{
  DWORD value = 0;
  int size = sizeof(value);
  if (getsockopt(Handle(socket), SOL_SOCKET, option, reinterpret_cast<char*>(&value), &size) != 0)
    return 0;
  return value;
}
}  // namespace

u32 GetSendTimeout(HostSocket socket)
{
  return GetTimeOption(socket, SO_SNDTIMEO);
}

u32 GetReceiveTimeout(HostSocket socket)
{
  return GetTimeOption(socket, SO_RCVTIMEO);
}

bool SetBlocking(HostSocket socket, bool blocking)
{
  // FIONBIO takes the opposite sense: nonzero makes the socket non-blocking. It sets the mode
  // outright, so no earlier flags have to be read.
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(Handle(socket), FIONBIO, &non_blocking) == 0;
}

// The error is a WSA code, comparable with those of GetLastSocketError. 0 means that none is
// pending, not that the connect is done.
std::optional<s32> GetPendingError(HostSocket socket)
{
  int error = 0;
  int size = sizeof(error);
  if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
  {
    return std::nullopt;
  }
  return error;
}

// WSAPoll refuses urgent data among the events, which it reports as priority-band data instead,
// and refuses an empty list, which only waits.
s32 PollSockets(std::span<PollEntry> entries, s32 timeout_ms)
{
  if (entries.empty())
  {
    if (timeout_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    // The same result as from a poll whose time ran out with nothing ready.
    return 0;
  }

  std::vector<WSAPOLLFD> descriptors(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const u16 events = entries[i].events;
    // Faults and hang-ups are reported without being requested, and WSAPoll rejects them among the
    // events, so those two bits of the entry are left out.
    descriptors[i] = {.fd = Handle(entries[i].socket),
                      .events = short((events & PollEvent::READ ? POLLRDNORM : 0) |
                                      (events & PollEvent::WRITE ? POLLWRNORM : 0) |
                                      (events & PollEvent::URGENT ? POLLRDBAND : 0))};
  }
  const int result = WSAPoll(descriptors.data(), ULONG(descriptors.size()), timeout_ms);
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const short got = descriptors[i].revents;
    // Rewritten for each entry, so results of an earlier poll do not linger; one with nothing to
    // report gets 0.
    entries[i].returned_events =
        u16((got & POLLRDNORM ? PollEvent::READ : 0) | (got & POLLWRNORM ? PollEvent::WRITE : 0) |
            (got & POLLRDBAND ? PollEvent::URGENT : 0) |
            (got & (POLLERR | POLLNVAL) ? PollEvent::FAULT : 0) |
            (got & POLLHUP ? PollEvent::HANG_UP : 0));
  }
  return result;
}

// Unlike on POSIX hosts, WinSock fails for a socket that is not bound yet, which gives nothing
// here.
std::optional<SocketEndpoint> GetLocalEndpoint(HostSocket socket)
{
  sockaddr_in address{};
  int size = sizeof(address);
  if (getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return std::nullopt;
  return SocketEndpoint{address.sin_addr.s_addr, address.sin_port};
}

std::optional<u32> ParseIPv4Address(const std::string& text)
{
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1)
    return std::nullopt;
  return address.s_addr;
}

s32 GetLastSocketError()
{
  // Kept per thread and replaced by later calls, so it has to be read on the same thread right
  // after the failure.
  return WSAGetLastError();
}

bool IsWouldBlock(s32 error)
{
  return error == WSAEWOULDBLOCK;
}

bool IsConnectInProgress(s32 error)
{
  // A non-blocking connect reports WSAEWOULDBLOCK in WinSock, where POSIX hosts use EINPROGRESS.
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
}  // namespace Triforce
