/*
 * Turns the media board's socket calls into POSIX ones and hands back what the system returns, so
 * that a failure shows as -1 with the reason left in errno. Endpoints stay in network byte order
 * from end to end and go into a sockaddr_in without a swap. Options go through a table from the
 * guest's level and number to the host's, with a conversion for the two whose values are laid out
 * differently. No state is kept between calls, so GetLastSocketError has to be asked before
 * another call can overwrite errno.
 */
#include "Core/HW/Triforce/MediaBoard/HostSocket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Triforce
{
namespace
{
// The port needs no htons, because the endpoint already holds it as it travels.
sockaddr_in ToSocketAddress(const SocketEndpoint& endpoint)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

// HostSocket is wider than a descriptor on 64-bit hosts. Values that came from this host fit an
// int, and -1 stays -1, which the system refuses with EBADF.
int Descriptor(HostSocket socket)
{
  return int(socket);
}

// How the guest's value of an option differs from the host's.
enum class OptionValue
{
  Plain,
  // 4 bytes of milliseconds, where the host takes a timeval.
  Time,
  // Two 16-bit halves, on and seconds, where the host takes two ints.
  Linger,
};

// The guest's numbers are those of WinSock.
struct OptionName
{
  u32 guest_level;
  u32 guest_option;
  int level;
  int option;
  OptionValue value;
};

constexpr u32 GUEST_SOL_SOCKET = 0xFFFF;
constexpr u32 GUEST_IPPROTO_TCP = 6;
constexpr u32 GUEST_IPPROTO_IP = 0;

// Searched by guest level and option together, since a number such as 0x0004 stands under two
// levels with different meanings. An option that is not listed is refused by SetSocketOption.
constexpr OptionName OPTION_NAMES[] = {
    {GUEST_SOL_SOCKET, 0x0004, SOL_SOCKET, SO_REUSEADDR, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x0008, SOL_SOCKET, SO_KEEPALIVE, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x0020, SOL_SOCKET, SO_BROADCAST, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x0080, SOL_SOCKET, SO_LINGER, OptionValue::Linger},
    {GUEST_SOL_SOCKET, 0x0100, SOL_SOCKET, SO_OOBINLINE, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x1001, SOL_SOCKET, SO_SNDBUF, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x1002, SOL_SOCKET, SO_RCVBUF, OptionValue::Plain},
    {GUEST_SOL_SOCKET, 0x1005, SOL_SOCKET, SO_SNDTIMEO, OptionValue::Time},
    {GUEST_SOL_SOCKET, 0x1006, SOL_SOCKET, SO_RCVTIMEO, OptionValue::Time},
    {GUEST_IPPROTO_TCP, 0x0001, IPPROTO_TCP, TCP_NODELAY, OptionValue::Plain},
    {GUEST_IPPROTO_IP, 0x0004, IPPROTO_IP, IP_TTL, OptionValue::Plain},
};

// Splits milliseconds into the seconds and microseconds of a timeval: 1500 becomes 1 s and 500000
// us. The remainder keeps tv_usec below a million, beyond which the system rejects the value. 0
// gives a zero timeval, which switches the time-out off.
s32 SetTimeOption(HostSocket socket, int option, u32 milliseconds)
{
  const timeval time{.tv_sec = time_t(milliseconds / 1000),
                     .tv_usec = suseconds_t(milliseconds % 1000 * 1000)};
  return setsockopt(Descriptor(socket), SOL_SOCKET, option, &time, sizeof(time));
}

// Gives 0 on failure too, so a caller cannot tell an unreadable socket from one that waits for
// ever.
u32 GetTimeOption(HostSocket socket, int option)
{
  timeval time{};
  socklen_t size = sizeof(time);
  if (getsockopt(Descriptor(socket), SOL_SOCKET, option, &time, &size) != 0)
    return 0;
  // Rounded up, so that a time-out below a millisecond still ends.
  return u32(time.tv_sec * 1000 + (time.tv_usec + 999) / 1000);
}
}  // namespace

HostSocket OpenSocket(SocketKind kind)
{
  const int type = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
  // SOCK_CLOEXEC keeps the descriptor from programs that the process starts, which would otherwise
  // hold the connection open. A failure gives -1, the same value as INVALID_HOST_SOCKET.
  return socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

s32 CloseSocket(HostSocket socket)
{
  return close(Descriptor(socket));
}

s32 BindSocket(HostSocket socket, const SocketEndpoint& endpoint)
{
  const sockaddr_in address = ToSocketAddress(endpoint);
  return bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

s32 ConnectSocket(HostSocket socket, const SocketEndpoint& endpoint)
{
  const sockaddr_in address = ToSocketAddress(endpoint);
  return connect(Descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

s32 ListenSocket(HostSocket socket, s32 backlog)
{
  return listen(Descriptor(socket), backlog);
}

// The peer is overwritten even when nothing was accepted; the address is zeroed beforehand, so it
// then becomes address 0, port 0.
HostSocket AcceptSocket(HostSocket socket, SocketEndpoint& peer)
{
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  // The close-on-exec flag is not inherited from the listening socket and has to be asked for
  // again.
  const int accepted =
      accept4(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
  peer = {address.sin_addr.s_addr, address.sin_port};
  return accepted;
}

s32 ReceiveSocket(HostSocket socket, std::span<u8> buffer)
{
  // 0 means that the peer of a stream has closed its side; an error gives -1.
  return s32(recv(Descriptor(socket), buffer.data(), buffer.size(), 0));
}

s32 SendSocket(HostSocket socket, std::span<const u8> buffer)
{
  // May send less than the whole buffer; the count returned says how much. With MSG_NOSIGNAL a
  // closed connection gives EPIPE instead of SIGPIPE, which would end the process by default.
  return s32(send(Descriptor(socket), buffer.data(), buffer.size(), MSG_NOSIGNAL));
}

// Finds the row of the guest's pair and converts the value as the row says. Time and linger values
// must have exactly the guest's size; with another one, the inner break leaves the switch, the
// outer one the loop, and the call ends as for an unknown option.
s32 SetSocketOption(HostSocket socket, u32 level, u32 option, std::span<const u8> value)
{
  for (const OptionName& name : OPTION_NAMES)
  {
    if (name.guest_level != level || name.guest_option != option)
      continue;
    switch (name.value)
    {
    case OptionValue::Time:
    {
      if (value.size() != sizeof(u32))
        break;
      u32 milliseconds;
      // Copied out rather than cast, because the bytes need not be aligned for a u32.
      std::memcpy(&milliseconds, value.data(), sizeof(milliseconds));
      return SetTimeOption(socket, name.option, milliseconds);
    }
    case OptionValue::Linger:
    {
      if (value.size() != 2 * sizeof(u16))
        break;
      std::array<u16, 2> halves;
      std::memcpy(halves.data(), value.data(), sizeof(halves));
      // The halves widen to the ints of the host's struct: 1 and 5 make a close linger for up to 5
      // seconds.
      const linger host_value{.l_onoff = halves[0], .l_linger = halves[1]};
      return setsockopt(Descriptor(socket), name.level, name.option, &host_value,
                        sizeof(host_value));
    }
    case OptionValue::Plain:
      return setsockopt(Descriptor(socket), name.level, name.option, value.data(),
                        socklen_t(value.size()));
    }
    break;
  }
  // The system was not called here, so errno is set by hand for GetLastSocketError to report.
  errno = ENOPROTOOPT;
  return -1;
}

s32 SetSendTimeout(HostSocket socket, u32 milliseconds)
{
  return SetTimeOption(socket, SO_SNDTIMEO, milliseconds);
}

s32 SetReceiveTimeout(HostSocket socket, u32 milliseconds)
{
  return SetTimeOption(socket, SO_RCVTIMEO, milliseconds);
}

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
  // The present flags are read first so that only O_NONBLOCK changes and the others survive.
  const int flags = fcntl(Descriptor(socket), F_GETFL);
  if (flags < 0)
    return false;
  return fcntl(Descriptor(socket), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) ==
         0;
}

// Reading SO_ERROR also clears it, so the error can be fetched once. A result of 0 means that no
// error is pending, which is also so while the connect is still running.
std::optional<s32> GetPendingError(HostSocket socket)
{
  int error = 0;
  socklen_t size = sizeof(error);
  if (getsockopt(Descriptor(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return std::nullopt;
  return error;
}

s32 PollSockets(std::span<PollEntry> entries, s32 timeout_ms)
{
  std::vector<pollfd> descriptors(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const u16 events = entries[i].events;
    // FAULT and HANG_UP are not passed on, because poll reports those conditions without being
    // asked. Naming just two fields leaves revents at 0.
    descriptors[i] = {.fd = Descriptor(entries[i].socket),
                      .events = short((events & PollEvent::READ ? POLLIN : 0) |
                                      (events & PollEvent::WRITE ? POLLOUT : 0) |
                                      (events & PollEvent::URGENT ? POLLPRI : 0))};
  }
  const int result = poll(descriptors.data(), descriptors.size(), timeout_ms);
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const short got = descriptors[i].revents;
    // POLLNVAL, which marks a descriptor that is not open, counts as a fault of that entry and
    // does not make the whole call fail.
    entries[i].returned_events =
        u16((got & POLLIN ? PollEvent::READ : 0) | (got & POLLOUT ? PollEvent::WRITE : 0) |
            (got & POLLPRI ? PollEvent::URGENT : 0) |
            (got & (POLLERR | POLLNVAL) ? PollEvent::FAULT : 0) |
            (got & POLLHUP ? PollEvent::HANG_UP : 0));
  }
  return result;
}

// A socket that has not been bound succeeds as well, with address 0 and port 0.
std::optional<SocketEndpoint> GetLocalEndpoint(HostSocket socket)
{
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return std::nullopt;
  return SocketEndpoint{address.sin_addr.s_addr, address.sin_port};
}

// Takes dotted decimal notation and no host names. inet_pton gives 0 for malformed text, hence the
// comparison with 1.
std::optional<u32> ParseIPv4Address(const std::string& text)
{
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1)
    return std::nullopt;
  return address.s_addr;
}

s32 GetLastSocketError()
{
  return errno;
}

bool IsWouldBlock(s32 error)
{
  // POSIX allows the two codes to differ, so both are tested.
  return error == EAGAIN || error == EWOULDBLOCK;
}

bool IsConnectInProgress(s32 error)
{
  return error == EINPROGRESS || IsWouldBlock(error);
}
}  // namespace Triforce
