// "/dev/net/ssl": the SSL service. A context is a TLS client over one of the socket service's
// sockets: the guest names the host that the peer's certificate must be for, hands over the root
// certificates that it trusts, and then shakes hands, writes and reads. Like the socket service,
// it answers a request that must wait at the IOS update that finds its socket ready. The capture
// gets the plaintext of each direction whose SSL dump is on, and the bytes on the wire of the
// others.

#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "Core/IOS/Device.h"
#include "Core/IOS/Network/WaitingRequests.h"

namespace IOS::HLE
{
class NetIPTopDevice;

class NetSSLDevice final : public Device
{
public:
  // The numbering of the requests is the system's own. All are ioctls, their fields big-endian.
  enum Request : u32
  {
    // In: the host name that the peer's certificate must name, to a zero byte or the buffer's
    // end. Answers the new context's number.
    IOCTL_SSL_NEW = 1,
    // In: the context (u32), then a root certificate that it trusts, in DER.
    IOCTL_SSL_SET_ROOT_CA = 2,
    // In: the context (u32) and a socket of "/dev/net/ip/top" (u32), connected to the peer.
    IOCTL_SSL_CONNECT = 3,
    // In: the context (u32). Answered once the peer is known and trusted.
    IOCTL_SSL_HANDSHAKE = 4,
    // In: the context (u32), then the bytes to send. Answered with their number, once all are out.
    IOCTL_SSL_WRITE = 5,
    // In: the context (u32). Out: what came in, up to the buffer's size. Answered with the number
    // of bytes as soon as there are any; 0 once the peer has closed the connection.
    IOCTL_SSL_READ = 6,
    // In: the context (u32). Tells the peer that the connection ends and frees the context; what
    // waits on it is answered SSL_ENOCONTEXT.
    IOCTL_SSL_SHUTDOWN = 7,
  };

  enum Error : s32
  {
    // The connection failed or was lost, or the peer broke the protocol.
    SSL_EFAILED = -1,
    // No context has that number, or its socket is gone.
    SSL_ENOCONTEXT = IPC_ENOENT,
    // All contexts are in use.
    SSL_ENOMORE = IPC_EQUEUEFULL,
    // The peer's certificate is not for the host, or no trusted root vouches for it.
    SSL_EVERIFY = -11,
  };

  static constexpr size_t MAX_CONTEXTS = 8;

  NetSSLDevice(EmulationKernel& ios, std::string device_name);
  ~NetSSLDevice() override;

  std::optional<IPCReply> Close(u32 fd) override;
  std::optional<IPCReply> IOCtl(const IOCtlRequest& request) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

  class Context;

private:
  struct Operation
  {
    Request kind;
    std::vector<u8> outgoing;
    u32 answer = 0;
    u32 buffer = 0;
    u32 buffer_size = 0;
  };

  std::optional<IPCReply> NewContext(const IOCtlRequest& request);
  // The context that the request names in its first field, or the answer that it gets instead.
  std::expected<u32, s32> NamedContext(const IOCtlRequest& request) const;
  std::optional<IPCReply> Configure(const IOCtlRequest& request);
  std::optional<IPCReply> Transfer(const IOCtlRequest& request);
  std::optional<s32> Continue(u32 context, Operation& operation);
  void CloseContexts(std::optional<u32> only);

  std::array<std::unique_ptr<Context>, MAX_CONTEXTS> m_contexts;
  WaitingRequests<Operation, MAX_CONTEXTS> m_waiting;
};
}  // namespace IOS::HLE
