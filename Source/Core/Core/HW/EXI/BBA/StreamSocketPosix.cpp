#include "Core/HW/EXI/BBA/StreamSocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Common/Logging/Log.h"

namespace ExpansionInterface
{
namespace
{
std::optional<int> ConnectSocket(int family, const sockaddr* address, socklen_t size)
{
  const int handle = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
  {
    LOG_ERROR(SP1, "Couldn't create socket; unable to create tapserver connection\n");
    return std::nullopt;
  }
  if (connect(handle, address, size) != 0)
  {
    LOG_INFO(SP1, "Couldn't connect socket ({}), unable to create tapserver connection\n",
             Common::StrNetworkError());
    close(handle);
    return std::nullopt;
  }
  return handle;
}
}  // namespace

std::optional<StreamSocket> StreamSocket::ConnectTCP(const std::string& address, u16 port)
{
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  const std::optional<int> handle =
      ConnectSocket(AF_INET, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  return handle ? std::optional(StreamSocket(*handle)) : std::nullopt;
}

std::optional<StreamSocket> StreamSocket::ConnectLocal(const std::string& path)
{
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  if (path.size() >= sizeof(target.sun_path))
  {
    LOG_ERROR(SP1, "Destination path is too long\n");
    return std::nullopt;
  }
  std::memcpy(target.sun_path, path.c_str(), path.size() + 1);
  const std::optional<int> handle =
      ConnectSocket(AF_UNIX, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  return handle ? std::optional(StreamSocket(*handle)) : std::nullopt;
}

StreamSocket::~StreamSocket()
{
  if (m_handle != CLOSED)
    close(int(m_handle));
}

std::optional<bool> StreamSocket::WaitUntilReadable(std::chrono::milliseconds timeout)
{
  pollfd descriptor{int(m_handle), POLLIN, 0};
  const int result = poll(&descriptor, 1, int(timeout.count()));
  if (result < 0)
    return std::nullopt;
  return result > 0;
}

int StreamSocket::Receive(std::span<u8> buffer)
{
  return int(recv(int(m_handle), buffer.data(), buffer.size(), 0));
}

int StreamSocket::Send(std::span<const u8> bytes)
{
  return int(send(int(m_handle), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}
}  // namespace ExpansionInterface
