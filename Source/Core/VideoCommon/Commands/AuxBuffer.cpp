/*
 * Appends numbered entries at one end and takes them off at the other, so that one writer and one
 * reader can share the array without a lock.
 */
#include "VideoCommon/Commands/AuxBuffer.h"

#include <algorithm>
#include <cstring>

namespace Fifo
{
namespace
{
constexpr size_t HEADER_SIZE = sizeof(u32);
}

bool AuxBuffer::HasRoomFor(size_t size) const
{
  return HEADER_SIZE + size <= CAPACITY - m_write.load(std::memory_order_relaxed);
}

void AuxBuffer::Push(std::span<const u8> data)
{
  const size_t position = m_write.load(std::memory_order_relaxed);
  const u32 number = m_fetches_written++;
  std::memcpy(&m_data[position], &number, HEADER_SIZE);
  std::ranges::copy(data, m_data.data() + position + HEADER_SIZE);
  // Release order pairs with the acquire in Pop: whoever sees the new position also sees the
  // entry.
  m_write.store(position + HEADER_SIZE + data.size(), std::memory_order_release);
}

std::optional<std::span<const u8>> AuxBuffer::Pop(size_t size)
{
  const u32 wanted = m_fetches_read++;
  if (m_write.load(std::memory_order_acquire) - m_read < HEADER_SIZE + size)
    return std::nullopt;

  u32 number;
  std::memcpy(&number, &m_data[m_read], HEADER_SIZE);
  // If the next entry is number 6, fetch 5 was skipped; the entry stays unread and matches the
  // following call.
  if (number != wanted)
    return std::nullopt;

  const std::span<const u8> data(m_data.data() + m_read + HEADER_SIZE, size);
  m_read += HEADER_SIZE + size;
  return data;
}

void AuxBuffer::Compact()
{
  const size_t unread = m_write - m_read;
  std::memmove(m_data.data(), m_data.data() + m_read, unread);
  m_read = 0;
  m_write = unread;
}

void AuxBuffer::Reset()
{
  m_read = 0;
  m_write = 0;
  m_fetches_written = 0;
  m_fetches_read = 0;
}
}  // namespace Fifo
