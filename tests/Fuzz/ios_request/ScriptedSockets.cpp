/*
 * Answers each call from one shared byte script, read front to back by a single cursor, so the
 * order in which the service makes its calls decides which bytes each one gets. Calls that take a
 * handle check it against the set of open ones first, and connecting and transfers then draw a
 * status. A new script rewinds the cursor but leaves open sockets and the handle counter as they
 * were.
 */
#include "Fuzz/ios_request/ScriptedSockets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Fuzz
{
using Common::SocketStatus;
using Common::SocketTransfer;

void ScriptedSockets::Follow(std::span<const u8> script)
{
  m_script.assign(script.begin(), script.end());
  m_read = 0;
}

std::optional<u8> ScriptedSockets::Next()
{
  if (m_read == m_script.size())
    return std::nullopt;
  return m_script[m_read++];
}

SocketStatus ScriptedSockets::NextStatus()
{
  constexpr SocketStatus STATUSES[] = {SocketStatus::Done, SocketStatus::Done,
                                       SocketStatus::WouldBlock, SocketStatus::Failed};
  const std::optional<u8> status = Next();
  return status ? STATUSES[*status % 4] : SocketStatus::Done;
}

void ScriptedSockets::RequireOpen(Handle socket, const char* call) const
{
  if (m_open.contains(socket))
    return;
  std::fprintf(stderr, "%s on socket %#llx, which is not open\n", call,
               static_cast<unsigned long long>(socket));
  std::abort();
}

std::optional<ScriptedSockets::Handle> ScriptedSockets::Open(Common::SocketKind kind)
{
  if (kind == Common::SocketKind::Other)
    return std::nullopt;
  // The kind is checked first, so a refused kind uses up no byte. 15 % 8 is 7 and refuses, while 8
  // gives 0 and opens.
  if (const std::optional<u8> choice = Next(); choice && *choice % 8 == 7)
    return std::nullopt;
  m_open.insert(m_next_handle);
  return m_next_handle++;
}

void ScriptedSockets::Close(Handle socket)
{
  RequireOpen(socket, "Close");
  m_open.erase(socket);
}

SocketStatus ScriptedSockets::StartConnect(Handle socket, const Common::IPv4Endpoint&)
{
  RequireOpen(socket, "StartConnect");
  return NextStatus();
}

SocketStatus ScriptedSockets::FinishConnect(Handle socket)
{
  RequireOpen(socket, "FinishConnect");
  return NextStatus();
}

SocketTransfer ScriptedSockets::Send(Handle socket, std::span<const u8> bytes)
{
  RequireOpen(socket, "Send");
  const SocketStatus status = NextStatus();
  if (status != SocketStatus::Done)
    return {status};
  // A host send of some bytes takes at least one of them.
  const size_t count = Next().value_or(0);
  return {status, count == 0 ? bytes.size() : std::min(bytes.size(), count)};
}

SocketTransfer ScriptedSockets::Receive(Handle socket, std::span<u8> buffer)
{
  RequireOpen(socket, "Receive");
  const SocketStatus status = NextStatus();
  if (status != SocketStatus::Done)
    return {status};
  // The braced list is evaluated left to right, so Next has passed the count byte before the
  // remainder is taken. A count of 10 with 8 bytes of buffer and 3 of script copies 3.
  const size_t count =
      std::min({size_t(Next().value_or(0)), buffer.size(), m_script.size() - m_read});
  std::copy_n(m_script.begin() + std::ptrdiff_t(m_read), count, buffer.begin());
  m_read += count;
  return {status, count};
}

std::optional<Common::IPv4Address> ScriptedSockets::Resolve(const std::string&)
{
  const std::optional<u8> choice = Next();
  if (!choice)
    return Common::IPv4Address{192, 0, 2, 1};
  if (*choice % 4 == 3)
    return std::nullopt;
  // A script that ends inside the address leaves zeros: 10 and 1 alone give 10.1.0.0.
  Common::IPv4Address address{};
  for (u8& byte : address)
    byte = Next().value_or(0);
  return address;
}
}  // namespace Fuzz
