#include "Core/Boot/ExecutableReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Common/Swap.h"
#include "Core/HW/Memmap.h"

namespace
{
template <typename T>
using Big = Common::BigEndian<T>;

struct DolHeader
{
  static constexpr size_t CODE_SECTIONS = 7;
  static constexpr size_t SECTIONS = 18;

  std::array<Big<u32>, SECTIONS> offsets;
  std::array<Big<u32>, SECTIONS> addresses;
  std::array<Big<u32>, SECTIONS> sizes;
  Big<u32> bss_address;
  Big<u32> bss_size;
  Big<u32> entry_point;
  std::array<u8, 0x1C> padding;
};
static_assert(sizeof(DolHeader) == 0x100);

struct ElfHeader
{
  // The magic number, then "32-bit" and "big-endian".
  static constexpr std::array<u8, 6> SIGNATURE = {0x7F, 'E', 'L', 'F', 1, 2};
  static constexpr u16 TYPE_EXECUTABLE = 2;
  static constexpr u16 MACHINE_POWERPC = 20;

  std::array<u8, 6> signature;
  std::array<u8, 10> identification;
  Big<u16> type;
  Big<u16> machine;
  Big<u32> version;
  Big<u32> entry_point;
  Big<u32> segment_table_offset;
  Big<u32> section_table_offset;
  Big<u32> flags;
  Big<u16> header_size;
  Big<u16> segment_entry_size;
  Big<u16> segment_count;
};

struct ElfSegment
{
  static constexpr u32 TYPE_LOAD = 1;
  static constexpr u32 FLAG_EXECUTE = 1;

  Big<u32> type;
  Big<u32> offset;
  Big<u32> virtual_address;
  Big<u32> physical_address;
  Big<u32> file_size;
  Big<u32> memory_size;
  Big<u32> flags;
  Big<u32> alignment;
};
static_assert(sizeof(ElfSegment) == 32);

template <typename Record>
Record RecordAt(std::span<const u8> file, size_t offset)
{
  Record record;
  std::memcpy(&record, file.data() + offset, sizeof(Record));
  return record;
}

// Only the Wii's processor has the register HID4, and every Wii program sets it up.
bool WritesHID4(const ExecutableReader::Section& section)
{
  constexpr u32 MTSPR_HID4 = 0x7C13'FBA6;
  constexpr u32 SOURCE_REGISTER_FIELD = 0x03E0'0000;

  for (size_t at = 0; section.is_code && at + sizeof(u32) <= section.bytes.size();
       at += sizeof(u32))
  {
    if ((RecordAt<Big<u32>>(section.bytes, at) & ~SOURCE_REGISTER_FIELD) == MTSPR_HID4)
      return true;
  }
  return false;
}
}  // namespace

bool ExecutableReader::IsWii() const
{
  return std::ranges::any_of(m_sections, WritesHID4);
}

bool ExecutableReader::LoadIntoMemory(Memory::MemoryManager& memory) const
{
  for (const Section& section : m_sections)
  {
    u8* const target = memory.GetPointerForRange(section.address, section.size);
    if (!target)
      return false;
    std::fill(std::ranges::copy(section.bytes, target).out, target + section.size, u8{0});
  }
  return true;
}

// The zero-filled area is not a section: it may span data sections, and RAM starts out cleared.
DolReader::DolReader(std::vector<u8> file) : ExecutableReader(std::move(file))
{
  if (!FitsInFile(0, sizeof(DolHeader)))
    return;

  const auto header = RecordAt<DolHeader>(m_file, 0);
  std::vector<Section> sections;
  for (size_t i = 0; i < DolHeader::SECTIONS; ++i)
  {
    const u32 size = header.sizes[i];
    if (size == 0)
      continue;
    if (!FitsInFile(header.offsets[i], size))
      return;
    sections.push_back({.address = header.addresses[i],
                        .bytes = std::span(m_file).subspan(header.offsets[i], size),
                        .size = size,
                        .is_code = i < DolHeader::CODE_SECTIONS});
  }
  m_sections = std::move(sections);
  m_entry_point = header.entry_point;
}

ElfReader::ElfReader(std::vector<u8> file) : ExecutableReader(std::move(file))
{
  if (!FitsInFile(0, sizeof(ElfHeader)))
    return;

  const auto header = RecordAt<ElfHeader>(m_file, 0);
  if (header.signature != ElfHeader::SIGNATURE || header.type != ElfHeader::TYPE_EXECUTABLE ||
      header.machine != ElfHeader::MACHINE_POWERPC ||
      header.segment_entry_size != sizeof(ElfSegment) ||
      !FitsInFile(header.segment_table_offset, header.segment_count * sizeof(ElfSegment)))
  {
    return;
  }

  std::vector<Section> sections;
  for (size_t i = 0; i < header.segment_count; ++i)
  {
    const auto segment =
        RecordAt<ElfSegment>(m_file, header.segment_table_offset + i * sizeof(ElfSegment));
    if (segment.type != ElfSegment::TYPE_LOAD || segment.memory_size == 0)
      continue;
    if (!FitsInFile(segment.offset, segment.file_size) || segment.file_size > segment.memory_size)
      return;
    sections.push_back({.address = segment.virtual_address,
                        .bytes = std::span(m_file).subspan(segment.offset, segment.file_size),
                        .size = segment.memory_size,
                        .is_code = (segment.flags & ElfSegment::FLAG_EXECUTE) != 0});
  }
  m_sections = std::move(sections);
  m_entry_point = header.entry_point;
}
