/*
 * Turns the bytes of a DOL or ELF file into sections, each a guest address with a view of the
 * file's bytes, and copies those sections into guest RAM. The constructors collect the sections in
 * a local list and publish it with the entry point only after every entry has passed its checks,
 * so an early return leaves the reader without sections and thus not valid. The views point into
 * the file's bytes, which the reader owns and never changes. Symbols are not kept: an ELF's are
 * parsed from the file on each request.
 */
#include "Core/Boot/ExecutableReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "DiscIO/DOLHeader.h"

namespace
{
// Fields of this type hold the file's byte order and give the host's value when they are read.
template <typename T>
using Big = Common::BigEndian<T>;

using DiscIO::DOLHeader;

// Copied byte for byte from the start of the file, so the order and width of the fields are the
// file format's own. The assertion on the size catches padding or a changed field, as those on the
// records below do.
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
  Big<u16> section_entry_size;
  Big<u16> section_count;
  Big<u16> section_names_index;
};
static_assert(sizeof(ElfHeader) == 52);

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

struct ElfSection
{
  static constexpr u32 TYPE_SYMBOL_TABLE = 2;

  Big<u32> name;
  Big<u32> type;
  Big<u32> flags;
  Big<u32> address;
  Big<u32> offset;
  Big<u32> size;
  // For a symbol table, the section that holds the names.
  Big<u32> link;
  std::array<Big<u32>, 3> unused;
};
static_assert(sizeof(ElfSection) == 40);

struct ElfSymbol
{
  static constexpr u8 TYPE_VARIABLE = 1;
  static constexpr u8 TYPE_FUNCTION = 2;

  // The low four bits are the type and the high four the binding: 0x12 is a global symbol of type
  // 2, a function.
  u8 Type() const { return info & 0xF; }

  Big<u32> name_offset;
  Big<u32> address;
  Big<u32> size;
  u8 info;
  std::array<u8, 3> unused;
};
static_assert(sizeof(ElfSymbol) == 16);

// Copies instead of casting, since a record may lie at an offset that does not suit its alignment.
// It checks nothing: the caller must know that the whole record lies within the file.
template <typename Record>
Record RecordAt(std::span<const u8> file, size_t offset)
{
  Record record;
  std::memcpy(&record, file.data() + offset, sizeof(Record));
  return record;
}

// The contents of an ELF section; empty when it does not lie within the file.
std::span<const u8> ContentsOf(std::span<const u8> file, const ElfSection& section)
{
  // Added in 64 bits, because a 32-bit sum could wrap: offset 0xFFFFFFF0 with size 0x20 would give
  // 0x10 and seem to fit.
  const bool fits = u64{section.offset} + section.size <= file.size();
  return fits ? file.subspan(section.offset, section.size) : std::span<const u8>();
}

std::vector<ExecutableReader::Symbol> ParseSymbols(std::span<const u8> table,
                                                   std::span<const u8> names)
{
  std::vector<ExecutableReader::Symbol> symbols;
  // An incomplete record at the end is ignored: a table of 40 bytes gives two symbols of 16 bytes,
  // and the last 8 are left.
  for (size_t at = 0; at + sizeof(ElfSymbol) <= table.size(); at += sizeof(ElfSymbol))
  {
    const auto symbol = RecordAt<ElfSymbol>(table, at);
    const bool is_function = symbol.Type() == ElfSymbol::TYPE_FUNCTION;
    // Keeps only functions and variables with a size and a name within the name table. If that
    // table is empty, every symbol is dropped here.
    if ((!is_function && symbol.Type() != ElfSymbol::TYPE_VARIABLE) || symbol.size == 0 ||
        symbol.name_offset >= names.size())
    {
      continue;
    }
    const auto name = names.begin() + symbol.name_offset;
    // The name ends at its zero byte, or at the end of the table when there is none.
    symbols.push_back({std::string(name, std::find(name, names.end(), 0)), symbol.address,
                       symbol.size, is_function});
  }
  return symbols;
}

// Only the Wii's processor has the register HID4, and every Wii program sets it up.
bool WritesHID4(const ExecutableReader::Section& section)
{
  // The instruction that moves a general register to HID4, with register 0 as the source. Masking
  // out the source field makes every register match: 0x7C73FBA6, which moves r3, becomes
  // 0x7C13FBA6.
  constexpr u32 MTSPR_HID4 = 0x7C13'FBA6;
  constexpr u32 SOURCE_REGISTER_FIELD = 0x03E0'0000;

  // Data sections end the loop at once, since a word of data could look like the instruction. Code
  // is read in steps of four bytes, the size of every instruction.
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
    // The range covers the zeros as well as the bytes. When a later section fails, the earlier
    // ones have already been written.
    u8* const target = memory.GetPointerForRange(section.address, section.size);
    if (!target)
      return false;
    // The fill starts where the copy ended: a section of size 0x100 with 0x80 bytes gets 0x80
    // zeros. This relies on the constructors, which never accept more bytes than the size.
    std::fill(std::ranges::copy(section.bytes, target).out, target + section.size, u8{0});
  }
  return true;
}

// The zero-filled area is not a section: it may span data sections, and RAM starts out cleared.
DolReader::DolReader(std::vector<u8> file) : ExecutableReader(std::move(file))
{
  m_problem = DiscIO::CheckDOL(m_file);
  if (!m_problem.empty())
    return;

  const auto header = RecordAt<DOLHeader>(m_file, 0);
  std::vector<Section> sections;
  for (size_t i = 0; i < DOLHeader::SECTIONS; ++i)
  {
    const u32 size = header.sizes[i];
    if (size == 0)
      continue;
    // One section beyond the end of the file refuses the whole file, rather than starting a
    // program with a part missing.
    if (!FitsInFile(header.offsets[i], size))
      return;
    // The size equals the number of bytes, so loading adds no zeros. The text sections come first
    // in the header's tables, so the index alone tells code from data.
    sections.push_back({.address = header.addresses[i],
                        .bytes = std::span(m_file).subspan(header.offsets[i], size),
                        .size = size,
                        .is_code = i < DOLHeader::TEXT_SECTIONS});
  }
  m_sections = std::move(sections);
  m_entry_point = header.entry_point;
}

// Works from the segments, which describe what to load, and not from the section table, which
// serves only for symbols. A refusal here sets no problem text.
ElfReader::ElfReader(std::vector<u8> file) : ExecutableReader(std::move(file))
{
  if (!FitsInFile(0, sizeof(ElfHeader)))
    return;

  const auto header = RecordAt<ElfHeader>(m_file, 0);
  // The entry size must match because the loop below steps through the table by the size of its
  // own record. With the table's extent checked here, each record can then be read unchecked.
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
    // A segment may be larger in memory than in the file, the rest being zeros. The reverse is
    // refused, as the copy would run past the range that LoadIntoMemory checks.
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

std::vector<ExecutableReader::Symbol> ElfReader::ReadSymbols() const
{
  // A valid reader has had its ELF header checked, so it can be read again without a test. The
  // section table is first checked below, and a bad one costs only the symbols, not the program.
  if (!IsValid())
    return {};
  const auto header = RecordAt<ElfHeader>(m_file, 0);
  if (header.section_entry_size != sizeof(ElfSection) ||
      !FitsInFile(header.section_table_offset, header.section_count * sizeof(ElfSection)))
  {
    return {};
  }

  const auto section_at = [&](size_t index) {
    return RecordAt<ElfSection>(m_file, header.section_table_offset + index * sizeof(ElfSection));
  };
  for (size_t i = 0; i < header.section_count; ++i)
  {
    const ElfSection table = section_at(i);
    // The link is used as an index into the section table, so it must be below the count. The
    // first symbol table that passes settles the result, even if it yields no symbols.
    if (table.type == ElfSection::TYPE_SYMBOL_TABLE && table.link < header.section_count)
      return ParseSymbols(ContentsOf(m_file, table), ContentsOf(m_file, section_at(table.link)));
  }
  return {};
}
