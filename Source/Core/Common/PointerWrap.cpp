#include "Common/PointerWrap.h"

#include <algorithm>

#include "Common/Alert.h"

void PointerWrap::DoMarker(std::string_view section, u32 marker)
{
  u32 found = marker;
  Do(found);
  if (found != marker)
    RejectMarker(section, found, marker);
}

void PointerWrap::RejectMarker(std::string_view section, u32 found, u32 marker)
{
  ALERT_WARNING("Error: After \"{0}\", found {1} ({2:#x}) instead of save marker {3} ({4:#x}). "
                "Aborting savestate load...",
                section, found, found, marker, marker);
  m_mode = Mode::Measure;
}

namespace
{
constexpr std::size_t PAGE_SIZE = 4096;

// Reads the page a word at a time and without a branch, which the compiler turns into vector code.
bool IsZeroPage(const u8* page)
{
  u64 bits = 0;
  for (std::size_t at = 0; at < PAGE_SIZE; at += sizeof(u64))
  {
    u64 word;
    std::memcpy(&word, page + at, sizeof(word));
    bits |= word;
  }
  return bits == 0;
}
}  // namespace

void PointerWrap::WriteNonZeroPages(const u8* data, std::size_t size)
{
  u8* const target = m_buffer.data() + m_position;
  for (std::size_t at = 0; at < size; at += PAGE_SIZE)
  {
    const std::size_t length = std::min(PAGE_SIZE, size - at);
    if (length < PAGE_SIZE || !IsZeroPage(data + at))
      std::memcpy(target + at, data + at, length);
  }
}
