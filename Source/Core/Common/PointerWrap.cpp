#include "Common/PointerWrap.h"

#include <algorithm>
#include <thread>

#include "Common/Alert.h"
#include "Common/Threading/WorkerCrew.h"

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

void CopyNonZeroPages(u8* target, const u8* data, std::size_t size)
{
  for (std::size_t at = 0; at < size; at += PAGE_SIZE)
  {
    const std::size_t length = std::min(PAGE_SIZE, size - at);
    if (length < PAGE_SIZE || !IsZeroPage(data + at))
      std::memcpy(target + at, data + at, length);
  }
}
}  // namespace

std::size_t PointerWrap::UsefulCopyThreads()
{
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_COPY_THREADS);
}

void PointerWrap::WriteNonZeroPages(const u8* data, std::size_t size)
{
  u8* const target = m_buffer.data() + m_position;
  if (!m_crew || size < SHARED_WRITE_SIZE)
  {
    CopyNonZeroPages(target, data, size);
    return;
  }

  const std::size_t piece_count = m_crew->GetThreadCount();
  const std::size_t piece = (size / piece_count + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  m_crew->Run(piece_count, [&](std::size_t index) {
    const std::size_t at = std::min(index * piece, size);
    CopyNonZeroPages(target + at, data + at, std::min(piece, size - at));
  });
}
