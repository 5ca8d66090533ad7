#include "Core/HW/EXI/BBA/StreamSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Common/Logging/Log.h"

namespace ExpansionInterface
{
std::optional<StreamSocket> StreamSocket::ConnectTCP(const std::string& address, u16 port)
{
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);

  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET)
  {
    LOG_ERROR(SP1, "Couldn't create socket; unable to create tapserver connection\n");
    return std::nullopt;
  }
  if (connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
  {
    LOG_INFO(SP1, "Couldn't connect socket ({}), unable to create tapserver connection\n",
             Common::StrNetworkError());
    closesocket(handle);
    return std::nullopt;
  }
  return StreamSocket(std::intptr_t(handle));
}

std::optional<StreamSocket> StreamSocket::ConnectLocal(const std::string&)
{
  LOG_ERROR(SP1, "UNIX sockets are not supported on Windows\n");
  return std::nullopt;
}

StreamSocket::~StreamSocket()
{
  if (m_handle != CLOSED)
    closesocket(SOCKET(m_handle));
}

std::optional<bool> StreamSocket::WaitUntilReadable(std::chrono::milliseconds timeout)
{
  WSAPOLLFD descriptor{SOCKET(m_handle), POLLRDNORM, 0};
  const int result = WSAPoll(&descriptor, 1, int(timeout.count()));
  if (result < 0)
    return std::nullopt;
  return result > 0;
}

int StreamSocket::Receive(std::span<u8> buffer)
{
  return recv(SOCKET(m_handle), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
}

int StreamSocket::Send(std::span<const u8> bytes)
{
  return send(SOCKET(m_handle), reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0);
}
}  // namespace ExpansionInterface
