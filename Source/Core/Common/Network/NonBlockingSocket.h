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
enum class SocketStatus
{
  Done,
  WouldBlock,
  Failed,
};

struct SocketTransfer
{
  SocketStatus status;
  // What went out or came in; 0 for a receive means that the peer has closed the connection.
  size_t bytes = 0;
};

// The calls on which sockets and name resolution stand. The host's own are the default; a program
// that must never reach the network gives the sockets' owner a stand-in.
class SocketHost
{
public:
  using Handle = std::intptr_t;

  static SocketHost& System();

  virtual ~SocketHost() = default;

  // None for another kind than stream or datagram, or when the host has no socket to give.
  virtual std::optional<Handle> Open(SocketKind kind) = 0;
  virtual void Close(Handle socket) = 0;
  virtual SocketStatus StartConnect(Handle socket, const IPv4Endpoint& peer) = 0;
  virtual SocketStatus FinishConnect(Handle socket) = 0;
  virtual SocketTransfer Send(Handle socket, std::span<const u8> bytes) = 0;
  virtual SocketTransfer Receive(Handle socket, std::span<u8> buffer) = 0;
  // The first IPv4 address for a name or a dotted address; none when there is none.
  virtual std::optional<IPv4Address> Resolve(const std::string& name) = 0;
};

class NonBlockingSocket
{
public:
  using Status = SocketStatus;
  using Transfer = SocketTransfer;

  // A stream or datagram socket; none for another kind, or when the host has no socket to give.
  static std::optional<NonBlockingSocket> Create(SocketKind kind,
                                                 SocketHost& host = SocketHost::System());

  NonBlockingSocket(NonBlockingSocket&& other) noexcept
      : m_host(other.m_host), m_handle(std::exchange(other.m_handle, CLOSED))
  {
  }
  NonBlockingSocket& operator=(NonBlockingSocket&& other) noexcept
  {
    std::swap(m_host, other.m_host);
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~NonBlockingSocket();

  std::intptr_t GetHandle() const { return m_handle; }

  // A stream's connection may still be under way when this returns; FinishConnect tells when it is
  // made. A datagram socket only takes its peer.
  Status StartConnect(const IPv4Endpoint& peer) { return m_host->StartConnect(m_handle, peer); }
  Status FinishConnect() { return m_host->FinishConnect(m_handle); }

  Transfer Send(std::span<const u8> bytes) { return m_host->Send(m_handle, bytes); }
  Transfer Receive(std::span<u8> buffer) { return m_host->Receive(m_handle, buffer); }

private:
  static constexpr std::intptr_t CLOSED = -1;

  NonBlockingSocket(SocketHost& host, std::intptr_t handle) : m_host(&host), m_handle(handle) {}

  SocketHost* m_host;
  std::intptr_t m_handle;
};
}  // namespace Common
