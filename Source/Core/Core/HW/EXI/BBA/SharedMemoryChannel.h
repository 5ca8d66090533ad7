// A named channel in shared memory that links processes on one host: each message that one
// connection sends reaches every other connection to the same name, in the order sent. A
// connection that does not read holds the senders back once its inbox is full.

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace ExpansionInterface
{
class SharedMemoryChannel
{
public:
  static constexpr std::size_t MAX_MESSAGE_SIZE = 2048;
  static constexpr u32 MAX_CONNECTIONS = 16;
  // The messages that can wait for one connection.
  static constexpr u32 INBOX_MESSAGES = 32;
  // The bytes of the layout: its mark and size, the connections, and an inbox for each of them.
  static constexpr std::size_t LAYOUT_SIZE =
      8 + MAX_CONNECTIONS * 16 + MAX_CONNECTIONS * (16 + INBOX_MESSAGES * (4 + MAX_MESSAGE_SIZE));

  // Null when the host refuses the shared objects, when their layout is another program's, or
  // when every connection is taken by a live process.
  static std::unique_ptr<SharedMemoryChannel> Connect(const std::string& name);
  ~SharedMemoryChannel();
  SharedMemoryChannel(const SharedMemoryChannel&) = delete;
  SharedMemoryChannel& operator=(const SharedMemoryChannel&) = delete;

  // False for a message that is empty or too large, and when some connection has not made room
  // before the time-out.
  bool Send(std::span<const u8> message, std::chrono::milliseconds timeout);
  // The size of the next message of another connection, copied into the buffer as far as it
  // goes; 0 when none arrived in time.
  std::size_t Receive(std::span<u8> buffer, std::chrono::milliseconds timeout);

  using Clock = std::chrono::steady_clock;
  struct Shared;
  class Host;

private:
  SharedMemoryChannel(std::unique_ptr<Host> host, u32 slot);
  static std::unique_ptr<SharedMemoryChannel> Join(std::unique_ptr<Host> host);

  // Each waits, with the lock held, until it is done or the deadline has passed.
  bool SendLocked(std::span<const u8> message, Clock::time_point deadline);
  std::size_t ReceiveLocked(std::span<u8> buffer, Clock::time_point deadline);
  void WaitLocked(Clock::time_point deadline);
  void WakeWaiters();
  bool EveryInboxHasRoom() const;
  // Whether there were any.
  bool ForgetDeadConnections();

  std::unique_ptr<Host> m_host;
  Shared& m_shared;
  u32 m_slot;
};

// What differs between the hosts: the named memory, one lock over it that a process that dies
// holding it gives up, and a wake-up for each connection.
class SharedMemoryChannel::Host
{
public:
  // Memory of `size` bytes shared under the name; `initialise` runs on it once, in whichever
  // process makes it, before any other process gets it.
  static std::unique_ptr<Host> Open(const std::string& name, std::size_t size,
                                    void (*initialise)(void* memory));
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void* GetMemory() const { return m_memory; }
  void Lock();
  void Unlock();
  // With the lock held. Where the name outlives its users, the last one to leave removes it, and
  // whoever opened the memory before that must open the name again.
  void RemoveName();
  bool IsRemoved() const;
  // Wakes that many of the connection's sleeping threads.
  void Wake(u32 slot, u32 count);
  // Returns at the deadline at the latest, and may return early.
  void Wait(u32 slot, Clock::time_point deadline);

  static u32 CurrentProcessId();
  static bool ProcessIsAlive(u32 process_id);

private:
  struct Objects;

  explicit Host(std::unique_ptr<Objects> objects, void* memory, std::string name);

  std::unique_ptr<Objects> m_objects;
  void* m_memory;
  std::string m_name;
};
}  // namespace ExpansionInterface
