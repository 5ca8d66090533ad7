#include "Common/Network/TcpSocket.h"

#include <cerrno>

// The two hosts' interfaces differ in little more than spelling.
#ifdef _WIN32
#include <winsock2.h>

namespace
{
using Handle = SOCKET;
constexpr int SEND_FLAGS = 0;
const auto CloseSocket = closesocket;
const auto PollSockets = WSAPoll;
constexpr bool REBIND_NEEDS_REUSE = false;
}  // namespace
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Handle = int;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr auto CloseSocket = close;
constexpr bool REBIND_NEEDS_REUSE = true;

int PollSockets(pollfd* sockets, nfds_t count, int timeout)
{
  const int ready = poll(sockets, count, timeout);
  return ready < 0 && errno == EINTR ? 0 : ready;
}
}  // namespace
#endif

namespace Common
{
namespace
{
bool EnableOption(Handle handle, int level, int option)
{
  const int on = 1;
  return setsockopt(handle, level, option, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}
}  // namespace

std::optional<TcpSocket> TcpSocket::Adopt(std::intptr_t handle)
{
  if (handle == CLOSED)
    return std::nullopt;
  return TcpSocket(handle);
}

std::optional<TcpSocket> TcpSocket::Create()
{
  return Adopt(socket(AF_INET, SOCK_STREAM, 0));
}

TcpSocket::~TcpSocket()
{
  if (m_handle != CLOSED)
    CloseSocket(Handle(m_handle));
}

bool TcpSocket::AllowAddressReuse()
{
  return EnableOption(Handle(m_handle), SOL_SOCKET, SO_REUSEADDR);
}

bool TcpSocket::AllowRebindWhileClosing()
{
  return !REBIND_NEEDS_REUSE || AllowAddressReuse();
}

void TcpSocket::DisableDelay()
{
  EnableOption(Handle(m_handle), IPPROTO_TCP, TCP_NODELAY);
}

bool TcpSocket::BindToAnyAddress(u16 port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(Handle(m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool TcpSocket::Listen(int backlog)
{
  return listen(Handle(m_handle), backlog) == 0;
}

std::optional<TcpSocket> TcpSocket::Accept()
{
  return Adopt(accept(Handle(m_handle), nullptr, nullptr));
}

std::optional<bool> TcpSocket::WaitUntilReadable(std::chrono::milliseconds timeout)
{
  pollfd request{Handle(m_handle), POLLIN, 0};
  const int ready = PollSockets(&request, 1, int(timeout.count()));
  return ready < 0 ? std::nullopt : std::optional(ready > 0);
}

int TcpSocket::Receive(std::span<char> buffer)
{
  return int(recv(Handle(m_handle), buffer.data(), int(buffer.size()), 0));
}

bool TcpSocket::SendAll(std::string_view bytes)
{
  while (!bytes.empty())
  {
    const auto sent = send(Handle(m_handle), bytes.data(), int(bytes.size()), SEND_FLAGS);
    if (sent <= 0)
      return false;
    bytes.remove_prefix(size_t(sent));
  }
  return true;
}
}  // namespace Common
