// An IPv4 socket of the host that never blocks, for a guest's sockets that the emulation thread
// serves: each call does what it can at once and says whether the rest must wait. Its owner holds a
// SocketContext.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"
#include "Common/Network/Socket.h"

namespace Common
{
class NonBlockingSocket
{
public:
  enum class Status
  {
    Done,
    WouldBlock,
    Failed,
  };

  struct Transfer
  {
    Status status;
    // What went out or came in; 0 for a receive means that the peer has closed the connection.
    size_t bytes = 0;
  };

  // A stream or datagram socket; none for another kind, or when the host has no socket to give.
  static std::optional<NonBlockingSocket> Create(SocketKind kind);

  NonBlockingSocket(NonBlockingSocket&& other) noexcept
      : m_handle(std::exchange(other.m_handle, CLOSED))
  {
  }
  NonBlockingSocket& operator=(NonBlockingSocket&& other) noexcept
  {
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~NonBlockingSocket();

  std::intptr_t GetHandle() const { return m_handle; }

  // A stream's connection may still be under way when this returns; FinishConnect tells when it is
  // made. A datagram socket only takes its peer.
  Status StartConnect(const IPv4Endpoint& peer);
  Status FinishConnect();

  Transfer Send(std::span<const u8> bytes);
  Transfer Receive(std::span<u8> buffer);

private:
  static constexpr std::intptr_t CLOSED = -1;

  explicit NonBlockingSocket(std::intptr_t handle) : m_handle(handle) {}

  std::intptr_t m_handle;
};

// The host's first IPv4 address for a name or a dotted address; none when it has none.
std::optional<IPv4Address> ResolveIPv4(const std::string& host);
}  // namespace Common
