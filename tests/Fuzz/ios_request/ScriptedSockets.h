// Host sockets that never reach the network, for the socket service under the fuzzer. What each
// call comes to is read from a script of bytes; once the script runs out, calls go plainly:
// sockets open, connections are made, sends take everything, receives find that the peer has
// closed, and every name resolves to an address kept for documentation. A call on a socket that is
// not open stops the program, since the service must never make one.

#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "Common/Network/NonBlockingSocket.h"

namespace Fuzz
{
class ScriptedSockets final : public Common::SocketHost
{
public:
  // What the calls answer from now on:
  //   opening                   1 byte: 7 in its low three bits gives no socket
  //   connecting and finishing  1 byte: the status
  //   sending                   1 byte: the status; when done, 1 byte: how many went out (0: all)
  //   receiving                 1 byte: the status; when done, 1 byte: a count n, then n bytes
  //   resolving                 1 byte: 3 in its low two bits knows no address; else 4 address
  //                             bytes follow
  // A status byte is done, done, would block or failed by its low two bits.
  void Follow(std::span<const u8> script);

  std::optional<Handle> Open(Common::SocketKind kind) override;
  void Close(Handle socket) override;
  Common::SocketStatus StartConnect(Handle socket, const Common::IPv4Endpoint& peer) override;
  Common::SocketStatus FinishConnect(Handle socket) override;
  Common::SocketTransfer Send(Handle socket, std::span<const u8> bytes) override;
  Common::SocketTransfer Receive(Handle socket, std::span<u8> buffer) override;
  std::optional<Common::IPv4Address> Resolve(const std::string& name) override;

private:
  std::optional<u8> Next();
  Common::SocketStatus NextStatus();
  void RequireOpen(Handle socket, const char* call) const;

  std::vector<u8> m_script;
  size_t m_read = 0;
  // Never given twice, and far above the host's own numbers.
  Handle m_next_handle = 0x4000'0000;
  std::set<Handle> m_open;
};
}  // namespace Fuzz
