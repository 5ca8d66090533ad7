// The layer through which netplay sends on ENet, and the wake-up by which another thread cuts a
// network thread's wait in the host's service call short.

#pragma once

#include <memory>
#include <span>

#include "Common/CommonTypes.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace Common::ENet
{
// Lies outside ENet's own event types, so that a service call returns with it and every loop
// knows to ignore it.
inline constexpr int WAKEUP_EVENT_TYPE = 42;

// An event's type as a number: the wake-up type lies outside the range of ENet's enumeration, so
// the field is never read as that enumeration.
int EventType(const _ENetEvent& event);

struct HostDeleter
{
  void operator()(_ENetHost* host) const;
};
using HostPtr = std::unique_ptr<_ENetHost, HostDeleter>;

// Keeps the library initialised for as long as it lives.
class Library
{
public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool IsReady() const { return m_ready; }

private:
  bool m_ready;
};

// The intercept that every host without a traversal client carries. A datagram of one zero byte
// from this machine's loopback address becomes an event of the wake-up type; a stranger's datagram,
// whatever it holds, goes on to ENet.
int WakeupInterceptCallback(_ENetHost* host, _ENetEvent* event);
// True when the host's last received datagram is a wake-up.
bool IsWakeupDatagram(const _ENetHost& host);

// Sends one zero byte from the host's own socket to its own port on the loopback address.
int SendWakeupDatagram(_ENetHost* host);

// Queues the message as one reliable packet on the peer's channel.
bool SendReliable(_ENetPeer* peer, std::span<const u8> message, u8 channel);
// The same for several peers, sharing one packet; an absent peer is skipped.
bool SendReliableToAll(std::span<_ENetPeer* const> peers, std::span<const u8> message, u8 channel);

// The largest datagram a netplay host sends, clamped at the host's creation.
inline constexpr u32 MAX_MTU = 1392;
void ClampMTU(_ENetHost* host);
}  // namespace Common::ENet
