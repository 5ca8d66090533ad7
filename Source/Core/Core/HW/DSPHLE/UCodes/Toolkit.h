// Small things that the mixing ucodes all need: saturation, tables of versions, and copies between
// big-endian guest memory and host arrays.

#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"
#include "Core/HW/Memmap.h"

namespace DSP::HLE
{
template <typename T>
constexpr s16 ClampToSample(T value)
{
  return s16(std::clamp<T>(value, -32768, 32767));
}

// A 32-bit value in a record of 16-bit words.
struct WordPair
{
  constexpr u32 Get() const { return JoinHalves(high, low); }
  constexpr void Set(u32 value) { *this = {UpperHalf(value), LowerHalf(value)}; }

  u16 high;
  u16 low;
};

template <typename Version, size_t Count>
constexpr const Version* FindVersion(const Version (&versions)[Count], u32 crc)
{
  const Version* const found = std::ranges::find(versions, crc, &Version::crc);
  return found == std::end(versions) ? nullptr : found;
}

template <typename... Fields>
constexpr void SwapFields(Fields&... fields)
{
  ((fields = Common::ByteSwap(fields)), ...);
}

// Both take an array or a span, and copy nothing when the range is not RAM.
template <typename Range>
bool CopyFromEmuByteSwapped(const Memory::MemoryManager& memory, Range&& destination, u32 address)
{
  using T = std::ranges::range_value_t<Range>;
  const u8* source = memory.GetPointerForRange(address, std::size(destination) * sizeof(T));
  if (!source)
    return false;
  for (T& element : destination)
  {
    element = Common::ReadBigEndian<T>(source);
    source += sizeof(T);
  }
  return true;
}

template <typename Range>
void CopyToEmuByteSwapped(Memory::MemoryManager& memory, u32 address, const Range& source)
{
  using T = std::ranges::range_value_t<Range>;
  u8* destination = memory.GetPointerForRange(address, std::size(source) * sizeof(T));
  if (!destination)
    return;
  for (const T element : source)
  {
    Common::WriteBigEndian<T>(destination, element);
    destination += sizeof(T);
  }
}

// A record of 16-bit words may be stored in the guest with some of its words left out. Its layout
// is the list of the runs that are there.
struct WordRun
{
  u32 guest_word;
  u32 host_word;
  u32 count;
};
using RecordLayout = std::span<const WordRun>;

template <typename Record>
using WordsOf = std::array<u16, sizeof(Record) / sizeof(u16)>;

constexpr u32 GuestSize(RecordLayout layout)
{
  return (layout.back().guest_word + layout.back().count) * sizeof(u16);
}

// Absent words are zero, and so is the whole of a record that is not in RAM.
template <typename Record>
Record ReadRecord(const Memory::MemoryManager& memory, u32 address, RecordLayout layout)
{
  WordsOf<Record> words{};
  if (memory.GetPointerForRange(address, GuestSize(layout)))
  {
    for (const WordRun& run : layout)
    {
      CopyFromEmuByteSwapped(memory, std::span(words).subspan(run.host_word, run.count),
                             address + run.guest_word * sizeof(u16));
    }
  }
  return std::bit_cast<Record>(words);
}

template <typename Record>
void WriteRecord(Memory::MemoryManager& memory, u32 address, RecordLayout layout,
                 const Record& record)
{
  if (!memory.GetPointerForRange(address, GuestSize(layout)))
    return;
  const auto words = std::bit_cast<WordsOf<Record>>(record);
  for (const WordRun& run : layout)
  {
    CopyToEmuByteSwapped(memory, address + run.guest_word * sizeof(u16),
                         std::span(words).subspan(run.host_word, run.count));
  }
}
}  // namespace DSP::HLE
