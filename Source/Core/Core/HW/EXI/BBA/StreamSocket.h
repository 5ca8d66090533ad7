// A connected byte stream to a tapserver: TCP to "address:port", or on Linux a UNIX-domain socket
// when the destination is a path. A send to a peer that has gone never raises a signal.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "Common/CommonTypes.h"
#include "Common/Network/Socket.h"

namespace ExpansionInterface
{
class StreamSocket
{
public:
  // Logs why it failed, in the tapserver connection's words.
  static std::optional<StreamSocket> Connect(const std::string& destination);

  StreamSocket(StreamSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, CLOSED)) {}
  StreamSocket& operator=(StreamSocket&& other) noexcept
  {
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~StreamSocket();

  // Empty after an error; its text is then the last network error.
  std::optional<bool> WaitUntilReadable(std::chrono::milliseconds timeout);
  // The byte count; 0 when the peer has closed the stream, negative after an error.
  int Receive(std::span<u8> buffer);
  int Send(std::span<const u8> bytes);

private:
  static constexpr std::intptr_t CLOSED = -1;
  explicit StreamSocket(std::intptr_t handle) : m_handle(handle) {}
  static std::optional<StreamSocket> ConnectTCP(const std::string& address, u16 port);
  static std::optional<StreamSocket> ConnectLocal(const std::string& path);

  std::intptr_t m_handle;
};
}  // namespace ExpansionInterface
