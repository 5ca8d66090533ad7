// The host's sockets as the media board uses them: IPv4 only, with the guest's option numbers,
// which are those of WinSock, translated where the host's differ. The owner holds a SocketContext.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace Triforce
{
using HostSocket = std::intptr_t;
constexpr HostSocket INVALID_HOST_SOCKET = -1;

// Addresses and ports in network byte order, as they travel.
struct SocketEndpoint
{
  u32 address = 0;
  u16 port = 0;
};

enum class SocketKind
{
  Stream,
  Datagram,
};

namespace PollEvent
{
constexpr u16 READ = 1 << 0;
constexpr u16 WRITE = 1 << 1;
constexpr u16 URGENT = 1 << 2;
constexpr u16 FAULT = 1 << 3;
constexpr u16 HANG_UP = 1 << 4;
}  // namespace PollEvent

struct PollEntry
{
  HostSocket socket = INVALID_HOST_SOCKET;
  u16 events = 0;
  u16 returned_events = 0;
};

// The guest's numbers of the two kinds of socket it may open, and of IPv4.
constexpr u32 GUEST_AF_INET = 2;
constexpr u32 GUEST_SOCK_STREAM = 1;
constexpr u32 GUEST_SOCK_DGRAM = 2;

HostSocket OpenSocket(SocketKind kind);
s32 CloseSocket(HostSocket socket);
s32 BindSocket(HostSocket socket, const SocketEndpoint& endpoint);
s32 ConnectSocket(HostSocket socket, const SocketEndpoint& endpoint);
s32 ListenSocket(HostSocket socket, s32 backlog);
HostSocket AcceptSocket(HostSocket socket, SocketEndpoint& peer);
s32 ReceiveSocket(HostSocket socket, std::span<u8> buffer);
// Never raises a signal when the peer has gone.
s32 SendSocket(HostSocket socket, std::span<const u8> buffer);
// Levels and options by the guest's numbers; -1 for a pair that the host has no counterpart of.
s32 SetSocketOption(HostSocket socket, u32 level, u32 option, std::span<const u8> value);
// The two time-outs, in milliseconds.
s32 SetSendTimeout(HostSocket socket, u32 milliseconds);
s32 SetReceiveTimeout(HostSocket socket, u32 milliseconds);
// The time-outs that the socket carries, however they were set; 0 waits for ever.
u32 GetSendTimeout(HostSocket socket);
u32 GetReceiveTimeout(HostSocket socket);
bool SetBlocking(HostSocket socket, bool blocking);
// The error that a connect under way has ended with; nothing when it cannot be read.
std::optional<s32> GetPendingError(HostSocket socket);
// Negative after an error. A negative time-out waits for ever.
s32 PollSockets(std::span<PollEntry> entries, s32 timeout_ms);
std::optional<SocketEndpoint> GetLocalEndpoint(HostSocket socket);
std::optional<u32> ParseIPv4Address(const std::string& text);

s32 GetLastSocketError();
bool IsWouldBlock(s32 error);
// What a connect that has not finished at once reports.
bool IsConnectInProgress(s32 error);
}  // namespace Triforce
