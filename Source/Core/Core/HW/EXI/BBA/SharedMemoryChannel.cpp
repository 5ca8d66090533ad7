#include "Core/HW/EXI/BBA/SharedMemoryChannel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace ExpansionInterface
{
namespace
{
// Changes whenever the layout below does, so that another build's channel is refused.
constexpr u32 LAYOUT_MAGIC = 0x5348'4D32;
constexpr auto WAKE_SLICE = std::chrono::milliseconds(10);

struct Connection
{
  u32 in_use;
  u32 process_id;
  // The connection's threads that sleep, so that only sleepers are woken, each of them.
  u32 waiting;
  u32 padding;
};
static_assert(sizeof(Connection) == 16);

struct Message
{
  u32 size;
  std::array<u8, SharedMemoryChannel::MAX_MESSAGE_SIZE> bytes;
};
static_assert(sizeof(Message) == 4 + SharedMemoryChannel::MAX_MESSAGE_SIZE);

// What waits for one connection. The counts only grow, and their difference is what is queued.
struct Inbox
{
  u64 written;
  u64 read;
  std::array<Message, SharedMemoryChannel::INBOX_MESSAGES> messages;
};
}  // namespace

// Every field is read and written with the host's lock held. One connection may be used by
// several threads at once, such as one that sends and one that receives.
struct SharedMemoryChannel::Shared
{
  u32 magic;
  u32 size;
  std::array<Connection, MAX_CONNECTIONS> connections;
  std::array<Inbox, MAX_CONNECTIONS> inboxes;
};
static_assert(sizeof(Inbox) == 16 + SharedMemoryChannel::INBOX_MESSAGES * sizeof(Message));
static_assert(offsetof(SharedMemoryChannel::Shared, connections) == 8);
static_assert(offsetof(SharedMemoryChannel::Shared, inboxes) == 264);
static_assert(sizeof(SharedMemoryChannel::Shared) == SharedMemoryChannel::LAYOUT_SIZE);

namespace
{
void InitialiseShared(void* memory)
{
  auto* shared = new (memory) SharedMemoryChannel::Shared{};
  shared->magic = LAYOUT_MAGIC;
  shared->size = sizeof(SharedMemoryChannel::Shared);
}
}  // namespace

std::unique_ptr<SharedMemoryChannel> SharedMemoryChannel::Connect(const std::string& name)
{
  constexpr int OPENINGS = 8;
  for (int opening = 0; opening < OPENINGS; ++opening)
  {
    std::unique_ptr<Host> host = Host::Open(name, sizeof(Shared), InitialiseShared);
    if (!host)
      return nullptr;
    host->Lock();
    if (!host->IsRemoved())
      return Join(std::move(host));
    host->Unlock();
  }
  return nullptr;
}

// Called with the lock held, and releases it.
std::unique_ptr<SharedMemoryChannel> SharedMemoryChannel::Join(std::unique_ptr<Host> host)
{
  auto& shared = *static_cast<Shared*>(host->GetMemory());
  if (shared.magic != LAYOUT_MAGIC || shared.size != sizeof(Shared))
  {
    host->Unlock();
    return nullptr;
  }
  // A connection whose process has gone is free again.
  const auto free = std::find_if(
      shared.connections.begin(), shared.connections.end(), [](const Connection& connection) {
        return !connection.in_use || !Host::ProcessIsAlive(connection.process_id);
      });
  if (free == shared.connections.end())
  {
    host->Unlock();
    return nullptr;
  }
  *free = {.in_use = 1, .process_id = Host::CurrentProcessId()};
  const u32 slot = u32(free - shared.connections.begin());
  shared.inboxes[slot].written = 0;
  shared.inboxes[slot].read = 0;
  host->Unlock();
  return std::unique_ptr<SharedMemoryChannel>(new SharedMemoryChannel(std::move(host), slot));
}

SharedMemoryChannel::SharedMemoryChannel(std::unique_ptr<Host> host, u32 slot)
    : m_host(std::move(host)), m_shared(*static_cast<Shared*>(m_host->GetMemory())), m_slot(slot)
{
}

// Senders that waited for this connection to read may go on.
SharedMemoryChannel::~SharedMemoryChannel()
{
  m_host->Lock();
  m_shared.connections[m_slot] = {};
  WakeWaiters();
  if (std::none_of(m_shared.connections.begin(), m_shared.connections.end(),
                   [](const Connection& connection) { return connection.in_use; }))
  {
    m_host->RemoveName();
  }
  m_host->Unlock();
}

bool SharedMemoryChannel::Send(std::span<const u8> message, std::chrono::milliseconds timeout)
{
  if (message.empty() || message.size() > MAX_MESSAGE_SIZE)
    return false;
  const Clock::time_point deadline = Clock::now() + timeout;
  m_host->Lock();
  const bool sent = SendLocked(message, deadline);
  m_host->Unlock();
  return sent;
}

std::size_t SharedMemoryChannel::Receive(std::span<u8> buffer, std::chrono::milliseconds timeout)
{
  const Clock::time_point deadline = Clock::now() + timeout;
  m_host->Lock();
  const std::size_t size = ReceiveLocked(buffer, deadline);
  m_host->Unlock();
  return size;
}

// A message goes to all inboxes at once, or to none.
bool SharedMemoryChannel::SendLocked(std::span<const u8> message, Clock::time_point deadline)
{
  while (true)
  {
    if (EveryInboxHasRoom())
    {
      for (u32 slot = 0; slot < MAX_CONNECTIONS; ++slot)
      {
        if (slot == m_slot || !m_shared.connections[slot].in_use)
          continue;
        Inbox& inbox = m_shared.inboxes[slot];
        Message& entry = inbox.messages[inbox.written % INBOX_MESSAGES];
        entry.size = u32(message.size());
        std::copy(message.begin(), message.end(), entry.bytes.begin());
        ++inbox.written;
      }
      WakeWaiters();
      return true;
    }
    if (ForgetDeadConnections())
      continue;
    if (Clock::now() >= deadline)
      return false;
    WaitLocked(deadline);
  }
}

std::size_t SharedMemoryChannel::ReceiveLocked(std::span<u8> buffer, Clock::time_point deadline)
{
  Inbox& inbox = m_shared.inboxes[m_slot];
  while (true)
  {
    if (inbox.read < inbox.written)
    {
      const Message& message = inbox.messages[inbox.read % INBOX_MESSAGES];
      ++inbox.read;
      std::copy_n(message.bytes.begin(), std::min<std::size_t>(message.size, buffer.size()),
                  buffer.begin());
      WakeWaiters();
      return message.size;
    }
    if (Clock::now() >= deadline)
      return 0;
    WaitLocked(deadline);
  }
}

// The threads of one connection share its wake-up, so one of them may take what was meant for
// another; none sleeps longer than a slice on that account.
void SharedMemoryChannel::WaitLocked(Clock::time_point deadline)
{
  ++m_shared.connections[m_slot].waiting;
  m_host->Unlock();
  m_host->Wait(m_slot, std::min(deadline, Clock::now() + WAKE_SLICE));
  m_host->Lock();
  --m_shared.connections[m_slot].waiting;
}

void SharedMemoryChannel::WakeWaiters()
{
  for (u32 slot = 0; slot < MAX_CONNECTIONS; ++slot)
  {
    const Connection& connection = m_shared.connections[slot];
    if (connection.in_use)
      m_host->Wake(slot, connection.waiting);
  }
}

bool SharedMemoryChannel::EveryInboxHasRoom() const
{
  for (u32 slot = 0; slot < MAX_CONNECTIONS; ++slot)
  {
    const Inbox& inbox = m_shared.inboxes[slot];
    if (slot != m_slot && m_shared.connections[slot].in_use &&
        inbox.written - inbox.read >= INBOX_MESSAGES)
    {
      return false;
    }
  }
  return true;
}

bool SharedMemoryChannel::ForgetDeadConnections()
{
  bool forgot = false;
  for (Connection& connection : m_shared.connections)
  {
    if (connection.in_use && !Host::ProcessIsAlive(connection.process_id))
    {
      connection = {};
      forgot = true;
    }
  }
  return forgot;
}
}  // namespace ExpansionInterface
