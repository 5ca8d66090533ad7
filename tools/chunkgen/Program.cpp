/*
 * Turns the bytes of a DOL into sections, sorted code ranges and chunks, then searches the code
 * and data for addresses that code may be entered at. The order of the steps matters: the sections
 * feed the code ranges, those are cut into chunks, and every later test of an address looks it up
 * in the chunks. The searches read guest memory through the sections, so a word outside them reads
 * as zero. The sections only view the caller's bytes, which must outlive the program.
 */
#include "Program.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "Core/PowerPC/Tables/PPCTables.h"
#include "DiscIO/DOLHeader.h"
#include "Module.h"

namespace ChunkGen
{
namespace
{
using DiscIO::DOLHeader;
using PowerPC::Instruction;

constexpr u32 WORD = sizeof(u32);
constexpr u32 END_OF_CACHED_RAM = 0xA000'0000;
}  // namespace

std::expected<Program, std::string> Program::Read(std::span<const u8> dol)
{
  Program program;
  if (std::string error = program.ReadSections(dol); !error.empty())
    return std::unexpected(std::move(error));

  program.CutIntoChunks();
  if (!program.IsInstructionAddress(program.m_entry))
  {
    return std::unexpected(fmt::format(
        "the entry point {:#010x} is no instruction of a text section", program.m_entry));
  }

  program.FindBranchTargets();
  program.FindStoredPointers();
  program.FindComputedPointers();
  return program;
}

std::string Program::ReadSections(std::span<const u8> dol)
{
  DOLHeader header;
  if (dol.size() < sizeof(header))
    return "the file is shorter than a DOL header";
  std::memcpy(&header, dol.data(), sizeof(header));
  m_entry = header.entry_point;

  for (size_t i = 0; i < DOLHeader::SECTIONS; ++i)
  {
    const u32 offset = header.offsets[i], address = header.addresses[i], size = header.sizes[i];
    if (size == 0)
      continue;
    // The sum is taken in 64 bits, since offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 and
    // pass.
    if (offset < sizeof(header) || u64{offset} + size > dol.size())
      return fmt::format("section {} lies outside the file", i);
    m_sections.push_back({address, dol.subspan(offset, size)});

    // Data sections, and text too short for one instruction, stay readable but yield no code
    // range.
    if (i >= DOLHeader::TEXT_SECTIONS || size < WORD)
      continue;
    if (address % WORD != 0)
      return fmt::format("text section {} is not aligned", i);
    if (address < CACHED_MEM1_BASE || u64{address} + size > END_OF_CACHED_RAM)
      return fmt::format("text section {} lies outside cached RAM", i);
    // Bytes after the last whole word are dropped: a size of 0x0A gives a range of 8 bytes.
    m_code_ranges.push_back({address, address + size - size % WORD});
  }

  if (m_code_ranges.empty())
    return "there is no text section";
  // Both the overlap test, which compares neighbours alone, and the binary search in FindChunk
  // rely on this order.
  std::ranges::sort(m_code_ranges, {}, &StaticRecompRange::start);
  const auto overlap =
      std::ranges::adjacent_find(m_code_ranges, [](const auto& first, const auto& second) {
        return second.start < first.end;
      });
  if (overlap != m_code_ranges.end())
    return fmt::format("two text sections overlap at {:#010x}", overlap[1].start);
  // What the boot and the launcher demand too.
  if (const std::string problem = DiscIO::CheckDOL(dol); !problem.empty())
    return "the DOL " + problem;
  return {};
}

void Program::CutIntoChunks()
{
  for (const auto [start, end] : m_code_ranges)
  {
    for (u32 address = start; address < end; address += CHUNK_SIZE)
      m_chunks.push_back({address, std::min(address + CHUNK_SIZE, end)});
  }
}

const StaticRecompRange* Program::FindChunk(u32 address) const
{
  // Finds the first chunk that ends after the address. In a gap between ranges that is the next
  // chunk, hence the test of Contains.
  const auto chunk = std::ranges::upper_bound(m_chunks, address, {}, &StaticRecompRange::end);
  return chunk != m_chunks.end() && chunk->Contains(address) ? &*chunk : nullptr;
}

bool Program::IsInstructionAddress(u32 address) const
{
  return address % WORD == 0 && FindChunk(address);
}

std::span<const u8> Program::BytesAt(u32 address, u32 size) const
{
  for (const Section& section : m_sections)
  {
    // An address below the section wraps to a huge offset, which the 64-bit sum then rejects.
    if (const u32 offset = address - section.address; u64{offset} + size <= section.bytes.size())
      return section.bytes.subspan(offset, size);
  }
  return {};
}

u32 Program::WordAt(u32 address) const
{
  const std::span<const u8> bytes = BytesAt(address, WORD);
  return bytes.empty() ? 0 : Common::ReadBigEndian<u32>(bytes.data());
}

void Program::FindBranchTargets()
{
  m_branch_targets.insert(m_entry);
  for (const StaticRecompRange& chunk : m_chunks)
  {
    for (u32 address = chunk.start; address < chunk.end; address += WORD)
    {
      const Instruction inst = WordAt(address);
      const OpId id = PPCTables::Decode(inst);
      if (id != OpId::bx && id != OpId::bcx)
        continue;
      const u32 target =
          id == OpId::bx ? inst.BranchTarget(address) : inst.ConditionalTarget(address);
      // A plain branch within its own chunk is left out; a call counts even there.
      if (inst.LK() || !chunk.Contains(target))
        m_branch_targets.insert(target);
    }
  }
}

void Program::FindStoredPointers()
{
  for (const Section& section : m_sections)
  {
    for (size_t offset = 0; offset + WORD <= section.bytes.size(); offset += WORD)
    {
      const u32 word = Common::ReadBigEndian<u32>(&section.bytes[offset]);
      if (IsInstructionAddress(word))
        m_pointed_addresses.insert(word);
    }
  }
}

// Compilers build an address with `lis` and then `addi` or `ori`.
void Program::FindComputedPointers()
{
  // Keeps the latest `lis` of each register in address order, across branches and functions alike.
  std::array<u32, 32> high_halves{};
  for (const auto [start, end] : m_code_ranges)
  {
    for (u32 address = start; address < end; address += WORD)
    {
      const Instruction inst = WordAt(address);
      const OpId id = PPCTables::Decode(inst);
      if (id == OpId::addis && inst.RA() == 0)
        high_halves[inst.RD()] = inst.UIMM() << 16;
      if (id != OpId::addi && id != OpId::ori)
        continue;

      // `addi` sign-extends: 0x80010000 with -0x8000 gives 0x80008000, where `ori` with 0x8000
      // gives 0x80018000.
      const u32 pointer = id == OpId::addi ? high_halves[inst.RA()] + inst.SIMM()
                                           : high_halves[inst.RS()] | inst.UIMM();
      if (IsInstructionAddress(pointer))
        m_pointed_addresses.insert(pointer);
      else
        AddRelativeJumpTable(pointer);
    }
  }
}

// Its entries are the distances from the table to the cases.
void Program::AddRelativeJumpTable(u32 table)
{
  // Ends at the first entry that leads to no instruction. The caller passes only a table that is
  // no instruction address itself, so a zero word, as read past a section's end, stops the loop
  // too. At table 0x80200000, the entry 0xFFE04000 wraps to 0x80004000.
  for (u32 entry = table; IsInstructionAddress(table + WordAt(entry)); entry += WORD)
    m_pointed_addresses.insert(table + WordAt(entry));
}
}  // namespace ChunkGen
