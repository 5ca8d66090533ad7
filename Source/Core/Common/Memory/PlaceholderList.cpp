#include "Common/Memory/PlaceholderList.h"

#include <iterator>

#include <fmt/format.h>

#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"

PlaceholderList::Pieces::iterator PlaceholderList::FindFreePiece(u8* address, size_t size)
{
  if (m_pieces.empty())
  {
    LOG_NOTICE(MI, "Tried to map a memory region without reserving a memory block first.");
    return m_pieces.end();
  }
  if (address < m_pieces.begin()->first)
  {
    LOG_NOTICE(MI, "Invalid address {} given to map.", fmt::ptr(address));
    return m_pieces.end();
  }

  const auto found = std::prev(m_pieces.upper_bound(address));
  const auto& [start, piece] = *found;
  const size_t needed = size_t(address - start) + size;
  if (!piece.mapped && needed <= piece.size)
    return found;

  if (piece.mapped)
  {
    LOG_NOTICE(MI, "Address to map {} with a size of 0x{:x} overlaps with existing mapping at {}.",
               fmt::ptr(address), size, fmt::ptr(start));
  }
  else if (start == address)
  {
    LOG_NOTICE(MI, "Not enough free space at address {} to map 0x{:x} bytes (0x{:x} available).",
               fmt::ptr(address), size, piece.size);
  }
  else
  {
    LOG_NOTICE(MI,
               "Not enough free space at address {} to map memory region (need 0x{:x} bytes, but "
               "only 0x{:x} available).",
               fmt::ptr(address), needed, piece.size);
  }
  return m_pieces.end();
}

bool PlaceholderList::Claim(u8* address, size_t size)
{
  const auto found = FindFreePiece(address, size);
  if (found == m_pieces.end())
    return false;

  auto& [start, piece] = *found;
  if (piece.size != size && !m_split(address, size))
  {
    LOG_NOTICE(MI, "Region splitting failed: {}", GetLastErrorString());
    return false;
  }

  const size_t head = size_t(address - start);
  if (const size_t tail = piece.size - head - size)
    m_pieces[address + size] = {tail};
  piece.size = head;
  m_pieces[address] = {size, true};
  return true;
}

bool PlaceholderList::Rejoin(u8* address, size_t size)
{
  if (m_pieces.empty())
  {
    LOG_NOTICE(MI, "Tried to unmap a memory region without reserving a memory block first.");
    return false;
  }
  const auto found = m_pieces.find(address);
  if (found == m_pieces.end() || found->second.size != size)
  {
    LOG_NOTICE(MI, "Invalid address/size given to unmap.");
    return false;
  }
  found->second.mapped = false;

  auto first = found, last = found;
  if (first != m_pieces.begin() && !std::prev(first)->second.mapped)
    --first;
  if (std::next(last) != m_pieces.end() && !std::next(last)->second.mapped)
    ++last;
  if (first == last)
    return true;

  const size_t total = size_t(last->first - first->first) + last->second.size;
  if (!m_join(first->first, total))
  {
    LOG_NOTICE(MI, "Region coalescing failed: {}", GetLastErrorString());
    return false;
  }
  first->second.size = total;
  m_pieces.erase(std::next(first), std::next(last));
  return true;
}
