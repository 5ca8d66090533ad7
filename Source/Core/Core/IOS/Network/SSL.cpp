/*
 * Runs TLS client sessions for the guest with Mbed TLS on top of the socket service's non-blocking
 * sockets. IOCtl sorts requests into creation, setup that is answered at once, and transfers that
 * may have to wait. A transfer goes through m_waiting to Continue, which calls Mbed TLS; that in
 * turn calls the context's two transport callbacks, and a WANT result from them leaves the request
 * queued until Update tries it again. A context takes roots and a socket before its handshake, and
 * an index into m_contexts is both the guest's context number and the slot in m_waiting, so the
 * two must be emptied together.
 */
#include "Core/IOS/Network/SSL.h"

#include <algorithm>
#include <expected>
#include <span>
#include <string>

#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "Common/Crypto/Random.h"
#include "Common/Logging/Log.h"
#include "Common/Network/NonBlockingSocket.h"
#include "Common/PointerWrap.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/IP/Top.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
constexpr u32 CONTEXT_FIELD_SIZE = sizeof(u32);
constexpr u32 CONNECT_SIZE = 2 * sizeof(u32);
constexpr std::string_view SOCKET_SERVICE = "/dev/net/ip/top";

// What the transport answers when the guest has closed the context's socket.
constexpr int SOCKET_GONE = MBEDTLS_ERR_NET_INVALID_CONTEXT;

// A handshake comes before both; writes keep their order among themselves, and so do reads.
u8 LanesOf(NetSSLDevice::Request kind)
{
  switch (kind)
  {
  case NetSSLDevice::IOCTL_SSL_WRITE:
    return Lane::OUTGOING;
  case NetSSLDevice::IOCTL_SSL_READ:
    return Lane::INCOMING;
  default:
    return Lane::BOTH;
  }
}

// Returned by value, so the logger stays alive for the length of the call it is fetched for,
// whatever the debug interface holds by then.
std::shared_ptr<Core::NetworkCaptureLogger> CaptureLogger(Core::System& system)
{
  return system.GetPowerPC().GetDebugInterface().GetNetworkCaptureLogger();
}

// Has the signature that Mbed TLS wants of a random source; 0 means success to it. The first
// argument is the unused pointer given to mbedtls_ssl_conf_rng.
int GenerateRandom(void*, unsigned char* output, size_t size)
{
  Random::Generate(output, size);
  return 0;
}

// Turns a result that is not a success into the guest's answer; callers deal with success first.
// No value means that the socket is not ready, which keeps the request in m_waiting.
std::optional<s32> AnswerFor(int result, std::string_view step)
{
  if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
    return std::nullopt;
  if (result == SOCKET_GONE)
    return NetSSLDevice::SSL_ENOCONTEXT;
  if (result == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
  {
    LOG_WARNING(IOS_SSL, "The peer's certificate was refused during the {}", step);
    return NetSSLDevice::SSL_EVERIFY;
  }
  // Mbed TLS errors are negative, so the sign is written out and the number negated: -78 is logged
  // as -0x4e, the form its headers use.
  LOG_WARNING(IOS_SSL, "The {} failed with error -{:#x}", step, -result);
  return NetSSLDevice::SSL_EFAILED;
}
}  // namespace

// One TLS client. Its transport is the socket service's host socket, looked up at each transfer,
// since the guest may close it at any time.
class NetSSLDevice::Context
{
public:
  Context(EmulationKernel& ios, const std::string& host) : m_ios(ios)
  {
    // All three are initialised before anything can fail, because the destructor frees them even
    // when m_usable ends up false.
    mbedtls_ssl_init(&m_ssl);
    mbedtls_ssl_config_init(&m_config);
    mbedtls_x509_crt_init(&m_roots);
    const bool verify = Config::Network::SSLVerifyCertificates.Get();
    m_usable =
        mbedtls_ssl_config_defaults(&m_config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) == 0;
    // Comes after the defaults, which set a mode of their own for a client. The setting is read
    // once, so changing it affects only contexts made later.
    mbedtls_ssl_conf_authmode(&m_config,
                              verify ? MBEDTLS_SSL_VERIFY_REQUIRED : MBEDTLS_SSL_VERIFY_NONE);
    // Mbed TLS keeps the pointer, not a copy: m_roots is empty here, and what AddRoot appends
    // later is still found during the handshake.
    mbedtls_ssl_conf_ca_chain(&m_config, &m_roots, nullptr);
    mbedtls_ssl_conf_rng(&m_config, GenerateRandom, nullptr);
    m_usable = m_usable && mbedtls_ssl_setup(&m_ssl, &m_config) == 0 &&
               mbedtls_ssl_set_hostname(&m_ssl, host.c_str()) == 0;
    mbedtls_ssl_set_bio(&m_ssl, this, &Context::SendToPeer, &Context::ReceiveFromPeer, nullptr);
  }
  ~Context()
  {
    // User before used: the session refers to the config, and the config to the roots.
    mbedtls_ssl_free(&m_ssl);
    mbedtls_ssl_config_free(&m_config);
    mbedtls_x509_crt_free(&m_roots);
  }
  // Mbed TLS holds the addresses of this object and of its members, so a context must stay where
  // it was built.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool IsUsable() const { return m_usable; }
  bool AddRoot(std::span<const u8> der)
  {
    return mbedtls_x509_crt_parse_der(&m_roots, der.data(), der.size()) == 0;
  }
  // Puts the context on the socket, unless the socket service has none of that number.
  bool Bind(u32 socket)
  {
    // A failed bind leaves an earlier socket in place.
    if (!SocketNumbered(socket))
      return false;
    m_socket = socket;
    return true;
  }

  int Handshake() { return mbedtls_ssl_handshake(&m_ssl); }
  int Write(std::span<const u8> bytes)
  {
    return mbedtls_ssl_write(&m_ssl, bytes.data(), bytes.size());
  }
  int Read(std::span<u8> buffer) { return mbedtls_ssl_read(&m_ssl, buffer.data(), buffer.size()); }
  void Shutdown() { mbedtls_ssl_close_notify(&m_ssl); }

  Common::NonBlockingSocket* Socket() const
  {
    return m_socket ? SocketNumbered(*m_socket) : nullptr;
  }

private:
  // Gives null when the socket service is not found or has no such socket. The pointer belongs to
  // the service, so use it at once and look it up again rather than keep it.
  Common::NonBlockingSocket* SocketNumbered(u32 number) const
  {
    const auto service =
        std::dynamic_pointer_cast<NetIPTopDevice>(m_ios.GetDeviceByName(SOCKET_SERVICE));
    return service ? service->GetSocket(number) : nullptr;
  }

  // Mbed TLS calls this from within a handshake, write, read or shutdown. It expects the number of
  // bytes taken or a negative error, and offers again what was not taken.
  static int SendToPeer(void* self, const unsigned char* bytes, size_t size)
  {
    Context& context = *static_cast<Context*>(self);
    Common::NonBlockingSocket* const socket = context.Socket();
    if (!socket)
      return SOCKET_GONE;
    const Common::NonBlockingSocket::Transfer sent = socket->Send(std::span(bytes, size));
    if (sent.status == Common::NonBlockingSocket::Status::WouldBlock)
      return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (sent.status == Common::NonBlockingSocket::Status::Failed)
      return MBEDTLS_ERR_NET_SEND_FAILED;
    // With the write dump on, the wire bytes are left out here, as Continue reports the plaintext.
    if (!Config::Network::SSLDumpWrite.Get())
    {
      // Only what the socket took is recorded: if 1000 of 1500 bytes go out, the other 500 are
      // recorded when Mbed TLS offers them again.
      CaptureLogger(context.m_ios.GetSystem())
          ->RecordWrite(std::span(bytes, sent.bytes), socket->GetHandle(), std::nullopt);
    }
    return int(sent.bytes);
  }

  static int ReceiveFromPeer(void* self, unsigned char* buffer, size_t size)
  {
    Context& context = *static_cast<Context*>(self);
    Common::NonBlockingSocket* const socket = context.Socket();
    if (!socket)
      return SOCKET_GONE;
    const Common::NonBlockingSocket::Transfer received = socket->Receive(std::span(buffer, size));
    if (received.status == Common::NonBlockingSocket::Status::WouldBlock)
      return MBEDTLS_ERR_SSL_WANT_READ;
    if (received.status == Common::NonBlockingSocket::Status::Failed)
      return MBEDTLS_ERR_NET_RECV_FAILED;
    // No bytes without an error is the end of the stream: there is nothing to record, and the 0
    // returned below tells Mbed TLS that the connection has ended.
    if (received.bytes != 0 && !Config::Network::SSLDumpRead.Get())
    {
      CaptureLogger(context.m_ios.GetSystem())
          ->RecordRead(std::span(buffer, received.bytes), socket->GetHandle(), std::nullopt);
    }
    return int(received.bytes);
  }

  EmulationKernel& m_ios;
  mbedtls_ssl_context m_ssl;
  mbedtls_ssl_config m_config;
  mbedtls_x509_crt m_roots;
  std::optional<u32> m_socket;
  bool m_usable = false;
};

NetSSLDevice::NetSSLDevice(EmulationKernel& ios, std::string device_name)
    : Device(ios, std::move(device_name)), m_waiting(ios, SSL_ENOCONTEXT)
{
}

// Defined here because destroying m_contexts needs the complete Context, which the header only
// declares.
NetSSLDevice::~NetSSLDevice() = default;

std::optional<IPCReply> NetSSLDevice::Close(u32 fd)
{
  // Contexts do not outlive the close, and requests still waiting on them are answered
  // SSL_ENOCONTEXT.
  CloseContexts(std::nullopt);
  return Device::Close(fd);
}

std::optional<IPCReply> NetSSLDevice::IOCtl(const IOCtlRequest& request)
{
  switch (request.request)
  {
  case IOCTL_SSL_NEW:
    return NewContext(request);
  case IOCTL_SSL_SET_ROOT_CA:
  case IOCTL_SSL_CONNECT:
  case IOCTL_SSL_SHUTDOWN:
    return Configure(request);
  case IOCTL_SSL_HANDSHAKE:
  case IOCTL_SSL_WRITE:
  case IOCTL_SSL_READ:
    return Transfer(request);
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_SSL);
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> NetSSLDevice::NewContext(const IOCtlRequest& request)
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size == 0 ||
      !memory.IsRangeInRAM(request.buffer_in, request.buffer_in_size))
    return IPCReply(IPC_EINVAL);
  std::string host(request.buffer_in_size, '\0');
  memory.CopyFromEmu(host.data(), request.buffer_in, host.size());
  // Without a zero byte, find gives npos and the whole buffer is the name. For "example.com" in a
  // 16-byte buffer padded with zeros, it gives 11 and the padding is cut off.
  host.resize(std::min(host.find('\0'), host.size()));
  if (host.empty())
    return IPCReply(IPC_EINVAL);
  const auto free = std::ranges::find_if(m_contexts, [](const auto& context) { return !context; });
  if (free == m_contexts.end())
    return IPCReply(SSL_ENOMORE);
  // Built outside the array, so that a failed setup leaves the slot free.
  auto context = std::make_unique<Context>(m_ios, host);
  if (!context->IsUsable())
  {
    LOG_ERROR(IOS_SSL, "Could not set up a context for {}", host);
    return IPCReply(SSL_EFAILED);
  }
  *free = std::move(context);
  return IPCReply(s32(free - m_contexts.begin()));
}

std::expected<u32, s32> NetSSLDevice::NamedContext(const IOCtlRequest& request) const
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  // Callers rely on both checks: the size minus CONTEXT_FIELD_SIZE cannot wrap below zero, and the
  // fields after the number are known to be in RAM.
  if (request.buffer_in_size < CONTEXT_FIELD_SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, request.buffer_in_size))
  {
    return std::unexpected(IPC_EINVAL);
  }
  const u32 number = memory.ReadU32(request.buffer_in);
  if (number >= MAX_CONTEXTS || !m_contexts[number])
    return std::unexpected(SSL_ENOCONTEXT);
  return number;
}

std::optional<IPCReply> NetSSLDevice::Configure(const IOCtlRequest& request)
{
  const std::expected<u32, s32> named = NamedContext(request);
  if (!named)
    return IPCReply(named.error());
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  const u32 number = *named;
  Context& context = *m_contexts[number];
  switch (request.request)
  {
  case IOCTL_SSL_SET_ROOT_CA:
  {
    std::vector<u8> der(request.buffer_in_size - CONTEXT_FIELD_SIZE);
    memory.CopyFromEmu(der.data(), request.buffer_in + CONTEXT_FIELD_SIZE, der.size());
    if (!context.AddRoot(der))
    {
      LOG_WARNING(IOS_SSL, "Context {} was given a root certificate that is not one", number);
      return IPCReply(IPC_EINVAL);
    }
    return IPCReply(IPC_SUCCESS);
  }
  case IOCTL_SSL_CONNECT:
  {
    // NamedContext vouches for the first 4 bytes only, and the socket number takes the next 4.
    if (request.buffer_in_size < CONNECT_SIZE)
      return IPCReply(IPC_EINVAL);
    if (!context.Bind(memory.ReadU32(request.buffer_in + CONTEXT_FIELD_SIZE)))
      return IPCReply(SSL_ENOCONTEXT);
    return IPCReply(IPC_SUCCESS);
  }
  default:
    // The closing message needs a transport; a context that was never connected, or whose socket
    // is gone, is just freed.
    if (context.Socket())
      context.Shutdown();
    // Destroys the object that `context` refers to, so it must not be touched after this.
    CloseContexts(number);
    return IPCReply(IPC_SUCCESS);
  }
}

std::optional<IPCReply> NetSSLDevice::Transfer(const IOCtlRequest& request)
{
  const std::expected<u32, s32> context = NamedContext(request);
  if (!context)
    return IPCReply(context.error());
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  Operation operation{.kind = Request(request.request)};
  if (operation.kind == IOCTL_SSL_WRITE)
  {
    operation.outgoing.resize(request.buffer_in_size - CONTEXT_FIELD_SIZE);
    memory.CopyFromEmu(operation.outgoing.data(), request.buffer_in + CONTEXT_FIELD_SIZE,
                       operation.outgoing.size());
    // Kept apart because Continue empties `outgoing` as it sends.
    operation.answer = u32(operation.outgoing.size());
  }
  else if (operation.kind == IOCTL_SSL_READ)
  {
    // An empty buffer is refused because a read answered with 0 means that the peer has closed.
    if (request.buffer_out_size == 0 ||
        !memory.IsRangeInRAM(request.buffer_out, request.buffer_out_size))
    {
      return IPCReply(IPC_EINVAL);
    }
    operation.buffer = request.buffer_out;
    operation.buffer_size = request.buffer_out_size;
  }

  const u8 lanes = LanesOf(operation.kind);
  // Tries the request at once if its lanes are free; no value means that Update will answer later.
  // A write passes a waiting read (1 & 2 is 0) but queues behind a handshake (1 & 3 is 1).
  return m_waiting.Begin(
      request.address, *context, lanes, std::move(operation),
      [this](u32 number, Operation& waiting) { return Continue(number, waiting); });
}

// Takes a request as far as it can go without blocking, and may be called many times for the same
// one, so progress lives in the operation or in Mbed TLS. It must not call CloseContexts: Update
// is walking the queue that Drop would erase from.
std::optional<s32> NetSSLDevice::Continue(u32 number, Operation& operation)
{
  Context& context = *m_contexts[number];
  // Once its socket is closed, the connection is gone, with whatever TLS had already taken in.
  const Common::NonBlockingSocket* const socket = context.Socket();
  if (!socket)
    return SSL_ENOCONTEXT;
  switch (operation.kind)
  {
  case IOCTL_SSL_HANDSHAKE:
  {
    // Mbed TLS remembers how far the handshake got, so each call resumes it.
    const int result = context.Handshake();
    return result == 0 ? std::optional<s32>(IPC_SUCCESS) : AnswerFor(result, "handshake");
  }
  case IOCTL_SSL_WRITE:
    // One call may take only part of the data: at 16384 bytes a call, 40000 bytes need three.
    // After a WANT result Mbed TLS must be given the same bytes again, so they are removed only
    // once it reports them written.
    while (!operation.outgoing.empty())
    {
      const int written = context.Write(operation.outgoing);
      if (written <= 0)
        return AnswerFor(written, "write");
      CaptureLogger(GetSystem())
          ->RecordSslWrite(std::span(operation.outgoing).first(size_t(written)),
                           socket->GetHandle());
      operation.outgoing.erase(operation.outgoing.begin(), operation.outgoing.begin() + written);
    }
    return s32(operation.answer);
  default:
  {
    // Straight into the guest's buffer, which was found in RAM when the request came.
    u8* const buffer =
        GetSystem().GetMemory().GetPointerForRange(operation.buffer, operation.buffer_size);
    if (!buffer)
      return IPC_EINVAL;
    const int read = context.Read(std::span(buffer, operation.buffer_size));
    // The two ways a connection ends: 0 when the transport just stops, the error code when the
    // peer announces it. The guest gets 0 for both.
    if (read == 0 || read == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
      return 0;
    if (read < 0)
      return AnswerFor(read, "read");
    const std::span<const u8> data(buffer, size_t(read));
    CaptureLogger(GetSystem())->RecordSslRead(data, socket->GetHandle());
    return s32(read);
  }
  }
}

void NetSSLDevice::Update()
{
  m_waiting.Update([this](u32 number, Operation& waiting) { return Continue(number, waiting); });
}

void NetSSLDevice::CloseContexts(std::optional<u32> only)
{
  // Queued requests go along with their contexts, since Continue dereferences the slot without
  // checking it.
  m_waiting.Drop(only);
  if (only)
    m_contexts[*only].reset();
  else
    std::ranges::for_each(m_contexts, [](auto& context) { context.reset(); });
}

void NetSSLDevice::DoState(PointerWrap& p)
{
  Device::DoState(p);
  // TLS sessions are not part of a state. After a load, the present run's requests have been
  // forgotten unanswered, those in the state get SSL_ENOCONTEXT at the next Update, and the guest
  // has to create its contexts anew.
  if (m_waiting.DoState(p))
    std::ranges::for_each(m_contexts, [](auto& context) { context.reset(); });
}
}  // namespace IOS::HLE
