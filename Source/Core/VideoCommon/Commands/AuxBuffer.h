// The side channel of deterministic dual core. Whatever the command stream fetches from guest
// memory is read on the CPU thread, at a well-defined time, and handed to the video thread here.

#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

namespace Fifo
{
// Both threads count the fetches of the command stream, and each entry carries its number. So the
// reader knows which fetches the writer had to skip, and the two stay in step.
class AuxBuffer
{
public:
  static constexpr size_t CAPACITY = 0x20'0000;

  // The writer's side.
  bool HasRoomFor(size_t size) const;
  void Push(std::span<const u8> data);
  void Skip() { ++m_fetches_written; }

  // The reader's side. Gives nothing for a fetch that was skipped.
  std::optional<std::span<const u8>> Pop(size_t size);

  // These need the reader to be idle.
  size_t GetReadPosition() const { return m_read; }
  size_t GetWritePosition() const { return m_write; }
  void Compact();
  void Reset();

private:
  std::vector<u8> m_data = std::vector<u8>(CAPACITY);
  std::atomic<size_t> m_write = 0;
  size_t m_read = 0;
  u32 m_fetches_written = 0;
  u32 m_fetches_read = 0;
};
}  // namespace Fifo
