// "/dev/net/ip/top": the socket service. The guest's sockets are IPv4 sockets of the host that
// never block; a request that cannot be carried out at once waits, behind the earlier sends or
// receives of its socket, and is answered at the IOS update that finds its socket ready. What
// passes through is shown to the network capture, and the title's host patches apply to the names
// it resolves and to the Host header of what it sends.

#pragma once

#include <array>
#include <optional>
#include <vector>

#include "Common/Network/NonBlockingSocket.h"
#include "Common/Network/Socket.h"
#include "Core/IOS/Device.h"
#include "Core/IOS/Network/WaitingRequests.h"

namespace IOS::HLE
{
class NetIPTopDevice final : public Device
{
public:
  // The numbering of the requests is the system's own. All are ioctls, their fields big-endian.
  enum Request : u32
  {
    // In: the kind (u32: 1 stream, 2 datagram). Answers the new socket's number.
    IOCTL_SO_SOCKET = 1,
    // In: the socket (u32). What waits on it is answered SO_ENOSOCKET.
    IOCTL_SO_CLOSE = 2,
    // In: the socket (u32), the peer's IPv4 address (4 bytes) and port (u16). Answered once the
    // connection is made.
    IOCTL_SO_CONNECT = 3,
    // In: the socket (u32), then the bytes to send. Answered with the number of bytes given, once
    // all of them are out.
    IOCTL_SO_SEND = 4,
    // In: the socket (u32). Out: what came in, up to the buffer's size. Answered with the number of
    // bytes as soon as there are any; 0 when the peer has closed the connection.
    IOCTL_SO_RECEIVE = 5,
    // In: a host name, ending at a zero byte or at the buffer's end. Out: its IPv4 address
    // (4 bytes).
    IOCTL_SO_RESOLVE = 6,
  };

  // The answers of its own, beside those of the kernel.
  enum Error : s32
  {
    // The host refused the request or lost the connection.
    SO_EFAILED = -1,
    // No socket has that number: never made, closed, or lost to a state load.
    SO_ENOSOCKET = IPC_ENOENT,
    // All sockets are in use.
    SO_ENOMORE = IPC_EQUEUEFULL,
    // The name is not known.
    SO_ENOHOST = -10,
  };

  static constexpr size_t MAX_SOCKETS = 32;

  // The sockets and names come from `host`.
  NetIPTopDevice(EmulationKernel& ios, std::string device_name,
                 Common::SocketHost& host = Common::SocketHost::System());
  ~NetIPTopDevice() override;

  // The host's socket behind a guest's socket number, for the SSL service; null when there is
  // none.
  Common::NonBlockingSocket* GetSocket(u32 number);

  std::optional<IPCReply> Close(u32 fd) override;
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

private:
  struct Operation
  {
    Request kind;
    // Connect: to where, and whether the host has been asked yet.
    Common::IPv4Endpoint peer{};
    bool started = false;
    // Send: what is still to go out, and the guest's own count that the answer gives.
    std::vector<u8> outgoing;
    u32 answer = 0;
    // Receive: where what comes in goes.
    u32 buffer = 0;
    u32 buffer_size = 0;
  };

  std::optional<IPCReply> NewSocket(const IOCtlRequest& request);
  std::optional<IPCReply> CloseSocket(const IOCtlRequest& request);
  std::optional<IPCReply> Resolve(const IOCtlRequest& request);
  // Connect, send and receive: carried out now unless an earlier request of the socket still waits.
  std::optional<IPCReply> Transfer(const IOCtlRequest& request);
  // The answer once the operation is over; none while it must wait.
  std::optional<s32> Continue(u32 socket, Operation& operation);
  std::optional<s32> ContinueSend(Operation& operation, Common::NonBlockingSocket& socket);
  std::optional<s32> ContinueReceive(Operation& operation, Common::NonBlockingSocket& socket);

  // Answers every waiting request of the socket, or of every socket, and closes them.
  void CloseSockets(std::optional<u32> only);

  SocketContext m_socket_context;
  Common::SocketHost& m_host;
  std::array<std::optional<Common::NonBlockingSocket>, MAX_SOCKETS> m_sockets;
  WaitingRequests<Operation, MAX_SOCKETS> m_waiting;
};
}  // namespace IOS::HLE
