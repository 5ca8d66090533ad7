// The board's network interface: the game's socket calls, made on host sockets. Parameters are
// little-endian words of the media buffer, and data and addresses live in the board's memory.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Common/Logging/Log.h"
#include "Common/Network/Address.h"
#include "Common/Network/Socket.h"
#include "Core/Core.h"
#include "Core/HW/Triforce/MediaBoard/IPRedirection.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

using namespace Triforce;

namespace
{
enum NetworkCode : u16
{
  ACCEPT = 0x0401,
  BIND = 0x0402,
  CLOSE_SOCKET = 0x0403,
  CONNECT = 0x0404,
  INET_ADDR = 0x0406,
  LISTEN = 0x0408,
  RECEIVE = 0x0409,
  SEND = 0x040A,
  SOCKET = 0x040B,
  SELECT = 0x040C,
  SET_SOCKET_OPTION = 0x040E,
  SET_TIME_OUTS = 0x0410,
  GET_LAST_ERROR = 0x0411,
  GET_PARAMETERS_BY_DHCP = 0x0414,
  MODIFY_MY_IP_ADDRESS = 0x0415,
};

constexpr u32 RESULT_WORD = 1;
// What the board reports while nothing has gone wrong.
constexpr s32 NO_ERROR = 70;
constexpr s32 BAD_ADDRESS = 14;
constexpr u32 SOCKET_ADDRESS_SIZE = 16;
constexpr u32 SOCKET_SET_SIZE = 32;
constexpr u32 TIME_VALUE_SIZE = 16;
constexpr u32 EPHEMERAL_PORTS = 1000;
constexpr u32 EPHEMERAL_ATTEMPTS = 10;
// So that a wait for ever still notices that emulation stops.
constexpr s32 WAIT_SLICE_MS = 50;

u32 ReadLittle32(std::span<const u8> bytes)
{
  u32 value;
  std::memcpy(&value, bytes.data(), sizeof(value));
  return value;
}
}  // namespace

struct AMMediaboard::SocketAddress
{
  static std::optional<SocketAddress> Read(std::span<const u8> bytes)
  {
    if (bytes.size() < SOCKET_ADDRESS_SIZE)
      return std::nullopt;
    SocketAddress address;
    address.length = bytes[0];
    address.family = bytes[1];
    std::memcpy(&address.endpoint.port, &bytes[2], sizeof(u16));
    std::memcpy(&address.endpoint.address, &bytes[4], sizeof(u32));
    return address;
  }

  void WriteTo(std::span<u8> bytes) const
  {
    std::array<u8, SOCKET_ADDRESS_SIZE> image{};
    image[1] = family;
    std::memcpy(&image[2], &endpoint.port, sizeof(u16));
    std::memcpy(&image[4], &endpoint.address, sizeof(u32));
    std::copy_n(image.begin(), std::min<size_t>(bytes.size(), image.size()), bytes.begin());
  }

  u8 length = 0;
  u8 family = 0;
  SocketEndpoint endpoint;
};

bool AMMediaboard::StopRequested() const
{
  return Core::GetState(m_system) == Core::State::Stopping;
}

// A wait, for ever when the limit is negative, that still ends when emulation stops.
s32 AMMediaboard::PollInSlices(std::span<PollEntry> entries, s64 timeout_ms) const
{
  const auto start = std::chrono::steady_clock::now();
  for (;;)
  {
    s32 slice = WAIT_SLICE_MS;
    if (timeout_ms >= 0)
    {
      const s64 elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      slice = s32(std::clamp<s64>(timeout_ms - elapsed, 0, WAIT_SLICE_MS));
    }
    const s32 result = PollSockets(entries, slice);
    const bool time_is_up = timeout_ms >= 0 && std::chrono::steady_clock::now() - start >=
                                                   std::chrono::milliseconds(timeout_ms);
    if (result != 0 || time_is_up || StopRequested())
      return result;
  }
}

// Waits in slices for the socket to take a transfer, for as long as the socket's own time-out
// allows. A transfer whose wait ended unready then runs without blocking, so that it fails at once
// rather than sitting out the time-out, or a stop, a second time in the host.
bool AMMediaboard::WaitForTransfer(HostSocket socket, u16 event, u32 timeout_ms) const
{
  std::array<PollEntry, 1> entry = {{{socket, event, 0}}};
  return PollInSlices(entry, timeout_ms == 0 ? -1 : s64(timeout_ms)) > 0;
}

void AMMediaboard::EchoReplyByte()
{
  m_media_buffer[1] = m_media_buffer[8];
}

bool AMMediaboard::RunNetworkCommand(u16 code, u32 first_word)
{
  switch (code)
  {
  case ACCEPT:
    Accept(first_word);
    break;
  case BIND:
    Bind(first_word);
    break;
  case CLOSE_SOCKET:
    CloseSocket(first_word);
    break;
  case CONNECT:
    Connect(first_word);
    EchoReplyByte();
    break;
  case INET_ADDR:
    InetAddr();
    break;
  case LISTEN:
    Listen(first_word);
    EchoReplyByte();
    break;
  case RECEIVE:
    Receive(first_word);
    EchoReplyByte();
    break;
  case SEND:
    Send(first_word);
    EchoReplyByte();
    break;
  case SOCKET:
    CreateSocket(first_word);
    m_media_buffer[1] = 0;
    break;
  case SELECT:
    Select(first_word);
    m_media_buffer[1] = 0;
    break;
  case SET_SOCKET_OPTION:
    SetSockOpt(first_word);
    EchoReplyByte();
    break;
  case SET_TIME_OUTS:
    SetTimeOuts(first_word);
    EchoReplyByte();
    break;
  case GET_LAST_ERROR:
    GetLastError(first_word);
    EchoReplyByte();
    break;
  case GET_PARAMETERS_BY_DHCP:
    LOG_NOTICE(AMMB_NET, "GC-AM: GetParambyDHCPExec({})", MediaWord(first_word));
    SetMediaWord(RESULT_WORD, 0);
    m_media_buffer[1] = 0;
    break;
  case MODIFY_MY_IP_ADDRESS:
    ModifyMyIPAddress(first_word);
    break;
  default:
    return false;
  }
  return true;
}

std::optional<u32> AMMediaboard::AllocateSocket()
{
  for (u32 attempt = 0; attempt < GUEST_SOCKETS; ++attempt)
  {
    const u32 slot = m_socket_cursor;
    m_socket_cursor = (slot + 1) % GUEST_SOCKETS;
    if (slot != 0 && m_sockets[slot] == INVALID_HOST_SOCKET)
      return slot;
  }
  return std::nullopt;
}

// Only IPv4 streams and datagrams: the guest's numbers would otherwise reach the host as they are.
void AMMediaboard::CreateSocket(u32 first_word)
{
  const u32 family = MediaWord(first_word);
  const u32 type = MediaWord(first_word + 1);
  s32 result = -1;
  const bool allowed =
      family == GUEST_AF_INET && (type == GUEST_SOCK_STREAM || type == GUEST_SOCK_DGRAM);
  if (const std::optional<u32> slot = allowed ? AllocateSocket() : std::nullopt)
  {
    const HostSocket socket =
        OpenSocket(type == GUEST_SOCK_STREAM ? SocketKind::Stream : SocketKind::Datagram);
    if (socket == INVALID_HOST_SOCKET)
      LOG_ERROR(AMMB_NET, "GC-AM: failed to create socket ({})", Common::StrNetworkError());
    else
    {
      m_sockets[*slot] = socket;
      result = s32(*slot);
    }
  }
  LOG_NOTICE(AMMB_NET, "GC-AM: socket( {}, {} ):{}", family, type, result);
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::CloseSocket(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const HostSocket socket = GetHostSocket(guest_socket);
  const s32 result = socket == INVALID_HOST_SOCKET ? -1 : Triforce::CloseSocket(socket);
  LOG_NOTICE(AMMB_NET, "GC-AM: closesocket( {}({}) ):{}", socket, guest_socket, result);
  SetMediaWord(RESULT_WORD, u32(result));
  m_last_error = NO_ERROR;
  if (guest_socket < GUEST_SOCKETS)
    m_sockets[guest_socket] = INVALID_HOST_SOCKET;
}

void AMMediaboard::Bind(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 window = MediaWord(first_word + 1);
  const u32 length = MediaWord(first_word + 2);
  const std::optional<SocketAddress> address = SocketAddress::Read(LookupRange(window));
  if (length != SOCKET_ADDRESS_SIZE)
    LOG_ERROR(AMMB_NET, "AMMBCommandBind: Unexpected length: {}", length);
  else if (!address)
    LOG_ERROR(AMMB_NET, "AMMBCommandBind: Bad address offset: {:08x}", window);
  else
  {
    SetMediaWord(RESULT_WORD, u32(NetDIMMBind(guest_socket, *address)));
    m_last_error = NO_ERROR;
    return;
  }
  // A result word left as it was could read as success.
  SetMediaWord(RESULT_WORD, u32(-1));
}

s32 AMMediaboard::NetDIMMBind(u32 guest_socket, const SocketAddress& address)
{
  const HostSocket socket = GetHostSocket(guest_socket);
  LOG_NOTICE(AMMB_NET, "NetDIMMBind: {}({}) {}, {}, {}:{}", socket, guest_socket, address.length,
             address.family, AddressToString(address.endpoint.address),
             PortValue(address.endpoint.port));
  const SocketEndpoint adjusted = GetAdjustedBindIPv4Port(address.endpoint, m_game_modified_ip);
  const s32 result = BindSocket(socket, adjusted);
  LOG_INFO(AMMB_NET, "NetDIMMBind: bind( {}({}), ({},{}:{}) ):{}", socket, guest_socket,
           address.family, AddressToString(adjusted.address), PortValue(adjusted.port), result);
  if (result != 0)
  {
    const s32 error = GetLastSocketError();
    const std::string text = fmt::format(
        "Failed to bind socket {}:{}", AddressToString(adjusted.address), PortValue(adjusted.port));
    LOG_ERROR(AMMB_NET, "NetDIMMBind: {} with error {}: {}", text, error,
              Common::DecodeNetworkError(error));
    OSD::AddMessage(text, 2000, OSD::Color::RED);
  }
  return result;
}

void AMMediaboard::Connect(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 window = MediaWord(first_word + 1);
  const u32 length = MediaWord(first_word + 2);
  const std::optional<SocketAddress> address = SocketAddress::Read(LookupRange(window));
  if (length != SOCKET_ADDRESS_SIZE)
    LOG_ERROR(AMMB_NET, "AMMBCommandConnect: Unexpected length: {}", length);
  else if (!address)
    LOG_ERROR(AMMB_NET, "AMMBCommandConnect: Bad address offset: {:08x}", window);
  else
  {
    SetMediaWord(RESULT_WORD, u32(NetDIMMConnect(guest_socket, *address)));
    return;
  }
  SetMediaWord(RESULT_WORD, u32(-1));
}

s32 AMMediaboard::NetDIMMConnect(u32 guest_socket, const SocketAddress& address)
{
  const HostSocket socket = GetHostSocket(guest_socket);
  LOG_INFO(AMMB_NET, "NetDIMMConnect: {}:{}", AddressToString(address.endpoint.address),
           PortValue(address.endpoint.port));
  SocketEndpoint target = address.endpoint;
  if (const Redirected redirected = RedirectIPv4Port(target); redirected.found)
  {
    target = redirected.endpoint;
    LOG_INFO(AMMB_NET, "NetDIMMConnect: Redirecting to: {}:{}", AddressToString(target.address),
             PortValue(target.port));
  }

  const auto fail = [this](s32 last_error) {
    m_last_error = last_error;
    return -1;
  };

  if (const Redirected source = RedirectIPv4Port({m_game_modified_ip, 0}); source.found)
  {
    const u16 first = PortValue(source.endpoint.port);
    const u16 last = u16(std::min<u32>(first + EPHEMERAL_PORTS - 1, 0xFFFF));
    const bool bound = first != 0 ? BindEphemeralPort(socket, source.endpoint.address, first, last,
                                                      EPHEMERAL_ATTEMPTS)
                                  : BindEphemeralPort(socket, source.endpoint.address, 0, 0, 1);
    if (!bound)
      return fail(-1);
  }

  SetBlocking(socket, false);
  const s32 connected = ConnectSocket(socket, target);
  const s32 error = connected == 0 ? 0 : GetLastSocketError();
  LOG_INFO(AMMB_NET, "NetDIMMConnect: connect( {}({}), ({},{}:{}) ):{} ({})", socket, guest_socket,
           address.family, AddressToString(target.address), PortValue(target.port), connected,
           error);

  s32 result;
  if (connected == 0)
  {
    m_last_error = NO_ERROR;
    result = 0;
  }
  else if (IsConnectInProgress(error))
  {
    std::array<PollEntry, 1> entry = {{{socket, PollEvent::WRITE, 0}}};
    const s32 polled = PollInSlices(entry, m_connect_wait / 1000);
    if (polled < 0)
    {
      LOG_ERROR(AMMB_NET, "NetDIMMConnect: PlatformPoll: {}", Common::StrNetworkError());
      result = fail(-1);
    }
    else if (polled == 0)
      result = fail(NO_ERROR);
    else
    {
      const std::optional<s32> pending = GetPendingError(socket);
      if (!pending)
        LOG_ERROR(AMMB_NET, "NetDIMMConnect: getsockopt: {}", Common::StrNetworkError());
      if (pending == 0)
      {
        LOG_INFO(AMMB_NET, "NetDIMMConnect: connect( {}({}) ) succeeded", socket, guest_socket);
        m_last_error = NO_ERROR;
        result = 0;
      }
      else
      {
        const s32 code = pending.value_or(-1);
        LOG_ERROR(AMMB_NET, "NetDIMMConnect: connect( {}({}) ) failed with error {}: {}", socket,
                  guest_socket, code, Common::DecodeNetworkError(code));
        result = fail(-1);
      }
    }
  }
  else
  {
    LOG_WARNING(AMMB_NET, "NetDIMMConnect: connect: {} ({})", error,
                Common::DecodeNetworkError(error));
    result = fail(-1);
  }
  SetBlocking(socket, true);
  return result;
}

void AMMediaboard::Accept(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 address_window = MediaWord(first_word + 1);
  const u32 length_window = MediaWord(first_word + 2);

  const std::span<u8> length_cell = LookupRange(length_window);
  if (length_cell.size() < sizeof(u32))
  {
    SetMediaWord(RESULT_WORD, u32(NetDIMMAccept(guest_socket, {}, {})));
    return;
  }
  const u32 room = ReadLittle32(length_cell);
  const std::span<u8> address = LookupRange(address_window);
  if (address.size() < room)
  {
    LOG_ERROR(AMMB_NET, "AMMBCommandAccept: Bad address offset or addrlen: off={:08x} len={}",
              address_window, room);
    SetMediaWord(RESULT_WORD, u32(NetDIMMAccept(guest_socket, {}, length_cell)));
    return;
  }
  SetMediaWord(RESULT_WORD, u32(NetDIMMAccept(guest_socket, address.first(room), length_cell)));
}

s32 AMMediaboard::NetDIMMAccept(u32 guest_socket, std::span<u8> address, std::span<u8> length_cell)
{
  if (address.empty() != length_cell.empty())
  {
    LOG_ERROR(AMMB_NET, "NetDIMMAccept: bad parmeters");
    m_last_error = BAD_ADDRESS;
    return -1;
  }

  const HostSocket socket = GetHostSocket(guest_socket);
  std::array<PollEntry, 1> entry = {{{socket, PollEvent::READ, 0}}};
  const s32 polled = PollSockets(entry, 0);
  if (polled < 0)
  {
    LOG_ERROR(AMMB_NET, "NetDIMMAccept: PlatformPoll: {}", Common::StrNetworkError());
    m_last_error = -1;
    return -1;
  }
  if (polled == 0)
  {
    m_last_error = NO_ERROR;
    return -1;
  }

  const std::optional<u32> slot = AllocateSocket();
  SocketEndpoint peer;
  const HostSocket accepted = slot ? AcceptSocket(socket, peer) : INVALID_HOST_SOCKET;
  if (accepted == INVALID_HOST_SOCKET)
  {
    LOG_ERROR(AMMB_NET, "AMMBCommandAccept: accept( {}({}) ) failed: {}", socket, guest_socket,
              Common::StrNetworkError());
    m_last_error = -1;
    return -1;
  }
  m_sockets[*slot] = accepted;
  m_last_error = NO_ERROR;
  LOG_NOTICE(AMMB_NET, "AMMBCommandAccept: {}:{}", AddressToString(peer.address),
             PortValue(peer.port));

  if (!address.empty())
  {
    SocketAddress reported{0, u8(GUEST_AF_INET), peer};
    for (const IPRedirection& redirection : GetIPRedirections())
    {
      if (RangeHolds(redirection.destination, peer))
      {
        reported.endpoint = redirection.Reverse(peer);
        LOG_NOTICE(AMMB_NET, "AMMBCommandAccept: Translating result to: {}:{}",
                   AddressToString(reported.endpoint.address), PortValue(reported.endpoint.port));
        break;
      }
    }
    reported.WriteTo(address);
    length_cell[0] = SOCKET_ADDRESS_SIZE;
  }
  return s32(*slot);
}

void AMMediaboard::Receive(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 window = MediaWord(first_word + 1);
  u32 size = MediaWord(first_word + 2);
  std::span<u8> buffer = LookupRange(window);
  if (buffer.size() < size)
  {
    LOG_ERROR(AMMB_NET, "AMMBCommandRecv: Bad data offset or length: off={:08x} len={}", window,
              size);
    size = 0;
  }
  const HostSocket socket = GetHostSocket(guest_socket);
  const bool ready = size == 0 || socket == INVALID_HOST_SOCKET ||
                     WaitForTransfer(socket, PollEvent::READ, GetReceiveTimeout(socket));
  if (!ready)
    SetBlocking(socket, false);
  const s32 result = ReceiveSocket(socket, buffer.first(size));
  const s32 error = GetLastSocketError();
  if (!ready)
    SetBlocking(socket, true);
  if (result < 0 && !IsWouldBlock(error))
  {
    LOG_ERROR(AMMB_NET, "GC-AM: recv( {}, 0x{:08x}, {} ) failed with error {}: {}", socket, window,
              size, error, Common::DecodeNetworkError(error));
  }
  else if (result == 0)
  {
    LOG_INFO(AMMB_NET, "GC-AM: recv( {}, 0x{:08x}, {} ):0 shutdown received", socket, window, size);
  }
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::Send(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 window = MediaWord(first_word + 1);
  u32 size = MediaWord(first_word + 2);
  std::span<const u8> buffer = LookupRange(window);
  if (buffer.size() < size)
  {
    LOG_ERROR(AMMB_NET, "AMMBCommandSend: Bad data offset or length: off={:08x} len={}", window,
              size);
    size = 0;
  }
  const HostSocket socket = GetHostSocket(guest_socket);
  const bool ready = size == 0 || socket == INVALID_HOST_SOCKET ||
                     WaitForTransfer(socket, PollEvent::WRITE, GetSendTimeout(socket));
  if (!ready)
    SetBlocking(socket, false);
  const s32 result = SendSocket(socket, buffer.first(size));
  const s32 error = GetLastSocketError();
  if (!ready)
    SetBlocking(socket, true);
  if (result < 0 && !IsWouldBlock(error))
  {
    LOG_ERROR(AMMB_NET, "GC-AM: send( {}({}), 0x{:08x}, {} ) failed with error {}: {}", socket,
              guest_socket, window, size, error, Common::DecodeNetworkError(error));
  }
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::Select(u32 first_word)
{
  const u32 count = std::min(MediaWord(first_word), GUEST_SOCKETS);
  const std::array<u32, 3> set_windows = {MediaWord(first_word + 1), MediaWord(first_word + 2),
                                          MediaWord(first_word + 3)};
  const std::array<u16, 3> set_events = {PollEvent::READ, PollEvent::WRITE, PollEvent::URGENT};
  const u32 time_window = MediaWord(first_word + 4);

  s64 timeout_ms = -1;
  if (time_window != 0)
  {
    const std::span<const u8> time = LookupRange(time_window);
    if (time.size() < TIME_VALUE_SIZE)
      LOG_ERROR(AMMB_NET, "AMMBCommandSelect: Bad timeout offset: {:08x}", time_window);
    else
    {
      s64 seconds;
      u32 microseconds;
      std::memcpy(&seconds, time.data(), sizeof(seconds));
      std::memcpy(&microseconds, time.data() + 8, sizeof(microseconds));
      const s64 ms = s64(u64(seconds) * 1'000'000 + microseconds) / 1000;
      timeout_ms = ms < 0 ? -1 : ms;
    }
  }
  if (timeout_ms < 0)
    LOG_WARNING(AMMB_NET, "AMMBCommandSelect: Infinite timout!");

  // Entry n stands for guest socket n.
  std::vector<PollEntry> entries(count);
  for (size_t set = 0; set < set_windows.size(); ++set)
  {
    if (set_windows[set] == 0)
      continue;
    const std::span<const u8> bits = LookupRange(set_windows[set]);
    if (bits.size() < SOCKET_SET_SIZE)
    {
      LOG_ERROR(AMMB_NET, "Bad FDSET offset: {:08x}", set_windows[set]);
      continue;
    }
    for (u32 n = 0; n < count; ++n)
    {
      if (bits[n / 8] & (1 << n % 8))
      {
        entries[n].socket = m_sockets[n];
        entries[n].events |= set_events[set];
      }
    }
  }
  std::erase_if(entries,
                [](const PollEntry& entry) { return entry.socket == INVALID_HOST_SOCKET; });

  const s32 result = PollInSlices(entries, timeout_ms);
  if (result < 0)
  {
    const s32 error = GetLastSocketError();
    LOG_ERROR(AMMB_NET, "GC-AM: select failed: {} ({})", Common::DecodeNetworkError(error), error);
  }
  else
  {
    for (size_t set = 0; set < set_windows.size(); ++set)
    {
      const std::span<u8> bits = LookupRange(set_windows[set]);
      if (set_windows[set] == 0 || bits.size() < SOCKET_SET_SIZE)
        continue;
      std::array<u8, SOCKET_SET_SIZE> fresh{};
      for (const PollEntry& entry : entries)
      {
        if (!(entry.returned_events & set_events[set]))
          continue;
        const auto found = std::find(m_sockets.begin() + 1, m_sockets.end(), entry.socket);
        if (found == m_sockets.end())
        {
          LOG_ERROR(AMMB_NET, "GuestSocket not found. This should not happen.");
          continue;
        }
        const size_t n = size_t(found - m_sockets.begin());
        fresh[n / 8] |= u8(1 << n % 8);
      }
      std::ranges::copy(fresh, bits.begin());
    }
  }
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::SetSockOpt(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  const u32 level = MediaWord(first_word + 1);
  const u32 option = MediaWord(first_word + 2);
  const u32 window = MediaWord(first_word + 3);
  const u32 length = MediaWord(first_word + 4);
  const std::span<const u8> value = LookupRange(window);
  if (value.size() < length)
  {
    LOG_ERROR(AMMB_NET, "AMMBCommandSetSockOpt: Bad optval offset or length: off={:08x} len={}",
              window, length);
    SetMediaWord(RESULT_WORD, u32(-1));
    return;
  }
  const HostSocket socket = GetHostSocket(guest_socket);
  const s32 result = SetSocketOption(socket, level, option, value.first(length));
  LOG_NOTICE(AMMB_NET, "GC-AM: setsockopt( {:d}, {:04x}, {}, {:p}, {} ):{:d} ({})", socket, level,
             option, static_cast<const void*>(value.data()), length, result,
             result == 0 ? 0 : GetLastSocketError());
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::SetTimeOuts(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  m_connect_wait = MediaWord(first_word + 1);
  m_send_timeout = MediaWord(first_word + 2);
  m_receive_timeout = MediaWord(first_word + 3);
  const HostSocket socket = GetHostSocket(guest_socket);
  s32 result;
  if (socket == INVALID_HOST_SOCKET)
  {
    result = -1;
    LOG_ERROR(AMMB_NET, "GC-AM: Invalid Socket: SetTimeOuts( {}({}), {}, {}, {} ):{}", socket,
              guest_socket, m_connect_wait, m_send_timeout, m_receive_timeout, result);
  }
  else
  {
    result = 0;
    if (SetSendTimeout(socket, m_send_timeout) != 0 ||
        SetReceiveTimeout(socket, m_receive_timeout) != 0)
    {
      result = GetLastSocketError();
    }
    LOG_INFO(AMMB_NET, "GC-AM: SetTimeOuts( {}({}), {}, {}, {} ):{}", socket, guest_socket,
             m_connect_wait, m_send_timeout, m_receive_timeout, result);
  }
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::GetLastError(u32 first_word)
{
  const u32 guest_socket = MediaWord(first_word);
  if (m_last_error != NO_ERROR)
  {
    LOG_NOTICE(AMMB_NET, "GC-AM: GetLastError( {}({}) ):{}", GetHostSocket(guest_socket),
               guest_socket, m_last_error);
  }
  SetMediaWord(RESULT_WORD, u32(m_last_error));
}

void AMMediaboard::InetAddr()
{
  constexpr size_t MAX_TEXT = 16;
  const auto* const text = reinterpret_cast<const char*>(m_network_buffer.data());
  const size_t length = std::find(text, text + MAX_TEXT, '\0') - text;
  if (length == MAX_TEXT)
  {
    LOG_ERROR(AMMB_NET, "GC-AM: Invalid size for address: InetAddr():{}", length);
    return;
  }
  const std::string address(text, length);
  LOG_NOTICE(AMMB_NET, "GC-AM: InetAddr( {} )", address);
  SetMediaWord(RESULT_WORD, ParseIPv4Address(address).value_or(0xFFFF'FFFF));
  EchoReplyByte();
}

void AMMediaboard::Listen(u32 first_word)
{
  const HostSocket socket = GetHostSocket(MediaWord(first_word));
  const s32 backlog = s32(MediaWord(first_word + 1));
  const s32 result = ListenSocket(socket, backlog);
  LOG_NOTICE(AMMB_NET, "GC-AM: listen( {}, {} ):{:d}", socket, backlog, result);
  SetMediaWord(RESULT_WORD, u32(result));
}

void AMMediaboard::ModifyMyIPAddress(u32 first_word)
{
  const std::string text(GetRangeString(MediaWord(first_word), 15));
  LOG_NOTICE(AMMB_NET, "GC-AM: modifyMyIPaddr({})", text);
  if (const auto range = Common::StringToIPv4EndpointRange(text))
    std::memcpy(&m_game_modified_ip, range->start.address.data(), sizeof(u32));
}
