// A blocking TCP socket for IPv4, closed when it is destroyed. Its owner holds a SocketContext.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Common/CommonTypes.h"

namespace Common
{
class TcpSocket
{
public:
  static std::optional<TcpSocket> Create();

  TcpSocket(TcpSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, CLOSED)) {}
  TcpSocket& operator=(TcpSocket&&) = delete;
  ~TcpSocket();

  bool AllowAddressReuse();
  // Lets a listener bind its port again while connections of an earlier one wait out their close.
  // Windows allows that as it is, and there the option would let a second listener share the port.
  bool AllowRebindWhileClosing();
  bool BindToAnyAddress(u16 port);
  bool Listen(int backlog);
  std::optional<TcpSocket> Accept();
  // The host handle, which the caller now owns.
  std::intptr_t Release() && { return std::exchange(m_handle, CLOSED); }

  // Sends small writes at once instead of gathering them.
  void DisableDelay();

  // Whether Accept or Receive would return at once; empty after an error.
  std::optional<bool> WaitUntilReadable(std::chrono::milliseconds timeout);
  // The number of bytes; 0 when the peer has closed the connection, and negative after an error.
  int Receive(std::span<char> buffer);
  bool SendAll(std::string_view bytes);

private:
  static constexpr std::intptr_t CLOSED = -1;

  explicit TcpSocket(std::intptr_t handle) : m_handle(handle) {}
  static std::optional<TcpSocket> Adopt(std::intptr_t handle);

  std::intptr_t m_handle;
};
}  // namespace Common
