#include "Core/IOS/Network/IP/Top.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "Core/WC24PatchEngine.h"

namespace IOS::HLE
{
namespace
{
using Common::NonBlockingSocket;

constexpr u32 SOCKET_FIELD_SIZE = sizeof(u32);
constexpr u32 CONNECT_SIZE = SOCKET_FIELD_SIZE + 4 + sizeof(u16);
constexpr u32 ADDRESS_SIZE = 4;

enum class SocketKindField : u32
{
  Stream = 1,
  Datagram = 2,
};

// Sends keep their order among themselves, and so do receives; a connection comes before both.
u8 LanesOf(NetIPTopDevice::Request kind)
{
  switch (kind)
  {
  case NetIPTopDevice::IOCTL_SO_SEND:
    return Lane::OUTGOING;
  case NetIPTopDevice::IOCTL_SO_RECEIVE:
    return Lane::INCOMING;
  default:
    return Lane::BOTH;
  }
}

std::shared_ptr<Core::NetworkCaptureLogger> CaptureLogger(Core::System& system)
{
  return system.GetPowerPC().GetDebugInterface().GetNetworkCaptureLogger();
}
}  // namespace

NetIPTopDevice::NetIPTopDevice(EmulationKernel& ios, std::string device_name,
                               Common::SocketHost& host)
    : Device(ios, std::move(device_name)), m_host(host), m_waiting(ios, SO_ENOSOCKET)
{
}

NetIPTopDevice::~NetIPTopDevice() = default;

Common::NonBlockingSocket* NetIPTopDevice::GetSocket(u32 number)
{
  return number < MAX_SOCKETS && m_sockets[number] ? &*m_sockets[number] : nullptr;
}

std::optional<IPCReply> NetIPTopDevice::Close(u32 fd)
{
  CloseSockets(std::nullopt);
  return Device::Close(fd);
}

std::optional<IPCReply> NetIPTopDevice::IOCtl(const IOCtlRequest& request)
{
  switch (request.request)
  {
  case IOCTL_SO_SOCKET:
    return NewSocket(request);
  case IOCTL_SO_CLOSE:
    return CloseSocket(request);
  case IOCTL_SO_CONNECT:
  case IOCTL_SO_SEND:
  case IOCTL_SO_RECEIVE:
    return Transfer(request);
  case IOCTL_SO_RESOLVE:
    return Resolve(request);
  default:
    request.DumpUnknown(GetSystem(), GetDeviceName(), Common::Log::LogType::IOS_NET);
    return IPCReply(IPC_EINVAL);
  }
}

std::optional<IPCReply> NetIPTopDevice::NewSocket(const IOCtlRequest& request)
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size < SOCKET_FIELD_SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, SOCKET_FIELD_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  Common::SocketKind kind;
  switch (SocketKindField(memory.ReadU32(request.buffer_in)))
  {
  case SocketKindField::Stream:
    kind = Common::SocketKind::Stream;
    break;
  case SocketKindField::Datagram:
    kind = Common::SocketKind::Datagram;
    break;
  default:
    return IPCReply(IPC_EINVAL);
  }
  const auto free = std::ranges::find_if(m_sockets, [](const auto& socket) { return !socket; });
  if (free == m_sockets.end())
    return IPCReply(SO_ENOMORE);
  std::optional<NonBlockingSocket> socket = NonBlockingSocket::Create(kind, m_host);
  if (!socket)
  {
    LOG_ERROR(IOS_NET, "The host gave no socket: {}", Common::StrNetworkError());
    return IPCReply(SO_EFAILED);
  }
  CaptureLogger(GetSystem())->OnSocketCreated(socket->GetHandle());
  *free = std::move(socket);
  return IPCReply(s32(free - m_sockets.begin()));
}

std::optional<IPCReply> NetIPTopDevice::CloseSocket(const IOCtlRequest& request)
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size < SOCKET_FIELD_SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, SOCKET_FIELD_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  const u32 socket = memory.ReadU32(request.buffer_in);
  if (socket >= MAX_SOCKETS || !m_sockets[socket])
    return IPCReply(SO_ENOSOCKET);
  CloseSockets(socket);
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> NetIPTopDevice::Resolve(const IOCtlRequest& request)
{
  const Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size == 0 ||
      !memory.IsRangeInRAM(request.buffer_in, request.buffer_in_size) ||
      request.buffer_out_size < ADDRESS_SIZE ||
      !memory.IsRangeInRAM(request.buffer_out, ADDRESS_SIZE))
  {
    return IPCReply(IPC_EINVAL);
  }
  std::string name(request.buffer_in_size, '\0');
  memory.CopyFromEmu(name.data(), request.buffer_in, name.size());
  name.resize(std::min(name.find('\0'), name.size()));
  if (name.empty())
    return IPCReply(IPC_EINVAL);
  const std::string host = WC24PatchEngine::FindReplacementHost(name, false).value_or(name);
  const std::optional<Common::IPv4Address> address = m_host.Resolve(host);
  if (!address)
  {
    LOG_WARNING(IOS_NET, "The host knows no address for {}", host);
    return IPCReply(SO_ENOHOST);
  }
  GetSystem().GetMemory().CopyToEmu(request.buffer_out, address->data(), address->size());
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> NetIPTopDevice::Transfer(const IOCtlRequest& request)
{
  Memory::MemoryManager& memory = GetSystem().GetMemory();
  if (request.buffer_in_size < SOCKET_FIELD_SIZE ||
      !memory.IsRangeInRAM(request.buffer_in, request.buffer_in_size))
  {
    return IPCReply(IPC_EINVAL);
  }
  const u32 socket = memory.ReadU32(request.buffer_in);
  if (socket >= MAX_SOCKETS || !m_sockets[socket])
    return IPCReply(SO_ENOSOCKET);
  Operation operation{.kind = Request(request.request)};

  switch (operation.kind)
  {
  case IOCTL_SO_CONNECT:
    if (request.buffer_in_size < CONNECT_SIZE)
      return IPCReply(IPC_EINVAL);
    memory.CopyFromEmu(operation.peer.address.data(), request.buffer_in + SOCKET_FIELD_SIZE,
                       operation.peer.address.size());
    operation.peer.port = memory.ReadU16(request.buffer_in + SOCKET_FIELD_SIZE + ADDRESS_SIZE);
    break;
  case IOCTL_SO_SEND:
  {
    std::vector<u8> bytes(request.buffer_in_size - SOCKET_FIELD_SIZE);
    memory.CopyFromEmu(bytes.data(), request.buffer_in + SOCKET_FIELD_SIZE, bytes.size());
    operation.answer = u32(bytes.size());
    operation.outgoing = WC24PatchEngine::PatchHostHeader(bytes).value_or(std::move(bytes));
    break;
  }
  case IOCTL_SO_RECEIVE:
    if (request.buffer_out_size == 0 ||
        !memory.IsRangeInRAM(request.buffer_out, request.buffer_out_size))
    {
      return IPCReply(IPC_EINVAL);
    }
    operation.buffer = request.buffer_out;
    operation.buffer_size = request.buffer_out_size;
    break;
  default:
    return IPCReply(IPC_EINVAL);
  }

  const u8 lanes = LanesOf(operation.kind);
  return m_waiting.Begin(
      request.address, socket, lanes, std::move(operation),
      [this](u32 number, Operation& waiting) { return Continue(number, waiting); });
}

std::optional<s32> NetIPTopDevice::Continue(u32 number, Operation& operation)
{
  NonBlockingSocket& socket = *m_sockets[number];
  switch (operation.kind)
  {
  case IOCTL_SO_CONNECT:
  {
    const NonBlockingSocket::Status status = std::exchange(operation.started, true)
                                                 ? socket.FinishConnect()
                                                 : socket.StartConnect(operation.peer);
    if (status == NonBlockingSocket::Status::WouldBlock)
      return std::nullopt;
    if (status == NonBlockingSocket::Status::Failed)
    {
      LOG_WARNING(IOS_NET, "Socket {} could not connect to {}:{}", number,
                  Common::IPAddressToString(operation.peer.address), operation.peer.GetPortValue());
      return SO_EFAILED;
    }
    return IPC_SUCCESS;
  }
  case IOCTL_SO_SEND:
    return ContinueSend(operation, socket);
  default:
    return ContinueReceive(operation, socket);
  }
}

std::optional<s32> NetIPTopDevice::ContinueSend(Operation& operation, NonBlockingSocket& socket)
{
  while (!operation.outgoing.empty())
  {
    const NonBlockingSocket::Transfer sent = socket.Send(operation.outgoing);
    if (sent.status == NonBlockingSocket::Status::WouldBlock)
      return std::nullopt;
    if (sent.status == NonBlockingSocket::Status::Failed)
      return SO_EFAILED;
    CaptureLogger(GetSystem())
        ->RecordWrite(std::span(operation.outgoing).first(sent.bytes), socket.GetHandle(),
                      std::nullopt);
    operation.outgoing.erase(operation.outgoing.begin(),
                             operation.outgoing.begin() + std::ptrdiff_t(sent.bytes));
  }
  return s32(operation.answer);
}

std::optional<s32> NetIPTopDevice::ContinueReceive(Operation& operation, NonBlockingSocket& socket)
{
  // Straight into the guest's buffer, which was found in RAM when the request came.
  u8* const buffer =
      GetSystem().GetMemory().GetPointerForRange(operation.buffer, operation.buffer_size);
  if (!buffer)
    return IPC_EINVAL;
  const NonBlockingSocket::Transfer received =
      socket.Receive(std::span(buffer, operation.buffer_size));
  if (received.status == NonBlockingSocket::Status::WouldBlock)
    return std::nullopt;
  if (received.status == NonBlockingSocket::Status::Failed)
    return SO_EFAILED;
  const std::span<const u8> data(buffer, received.bytes);
  if (!data.empty())
    CaptureLogger(GetSystem())->RecordRead(data, socket.GetHandle(), std::nullopt);
  return s32(data.size());
}

void NetIPTopDevice::Update()
{
  m_waiting.Update([this](u32 number, Operation& waiting) { return Continue(number, waiting); });
}

void NetIPTopDevice::CloseSockets(std::optional<u32> only)
{
  m_waiting.Drop(only);
  if (only)
    m_sockets[*only].reset();
  else
    std::ranges::for_each(m_sockets, [](auto& socket) { socket.reset(); });
}

void NetIPTopDevice::DoState(PointerWrap& p)
{
  Device::DoState(p);
  if (m_waiting.DoState(p))
    std::ranges::for_each(m_sockets, [](auto& socket) { socket.reset(); });
}
}  // namespace IOS::HLE
