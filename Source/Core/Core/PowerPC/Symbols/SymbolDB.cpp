/*
 * Holds what symbol databases share: clearing, numbering and searching the maps under one mutex,
 * and the checksum that functions are compared by. The checksum masks each instruction before
 * mixing it in, so that code that differs only in branch targets, immediates or displacements
 * gives the same value.
 */
#include "Core/PowerPC/Symbols/SymbolDB.h"

#include <bit>

#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/MMU.h"

namespace Common
{
namespace
{
constexpr u32 PRIMARY_OPCODE = 0xFC00'0000;
constexpr u32 REGISTERS_D_AND_A = 0x03FF'0000;
constexpr u32 SHORT_EXTENDED_OPCODE = 0x3F;
constexpr u32 LONG_EXTENDED_OPCODE = 0x7FF;
constexpr int CHECKSUM_ROTATION = 17;

// The bits besides the primary opcode that enter the checksum.
u32 IdentifyingBits(PowerPC::Instruction inst)
{
  const u32 opcode = inst.Opcode();
  const u32 low = inst.hex & SHORT_EXTENDED_OPCODE;
  switch (opcode)
  {
  case 4:
    // The low six bits tell the forms apart. In the short ones the bits above them hold a
    // register, so they are left out; the same goes for opcode 59 below.
    return low == 0 || low == 8 || low == 16 || low == 21 || low == 22 ? LONG_EXTENDED_OPCODE
                                                                       : SHORT_EXTENDED_OPCODE;
  case 19:
  case 31:
  case 63:
    return LONG_EXTENDED_OPCODE;
  case 59:
    return low < 16 ? LONG_EXTENDED_OPCODE : SHORT_EXTENDED_OPCODE;
  default:
    const bool has_immediate = opcode >= 7 && opcode <= 15 && opcode != 9;
    const bool has_displacement = opcode >= 32 && opcode <= 55;
    // Drops the low half, which holds the constant: 0x80640008, a load with displacement 8, counts
    // as 0x80640000. A branch keeps its primary opcode alone, so 0x48000101 counts as 0x48000000.
    return has_immediate || has_displacement ? REGISTERS_D_AND_A : 0;
  }
}
}  // namespace

void Symbol::Rename(std::string new_name)
{
  name = std::move(new_name);
  // "foo(int)" gives "foo", which GetSymbolsFromName compares with. A name without a bracket or
  // space is kept whole.
  function_name = name.substr(0, name.find_first_of("( "));
}

bool SymbolDB::Clear()
{
  std::lock_guard lock(m_mutex);
  // Forgotten even if the database is empty and the result is therefore false.
  m_map_name.clear();
  if (IsEmpty())
    return false;
  m_functions.clear();
  m_notes.clear();
  m_checksums.clear();
  return true;
}

bool SymbolDB::IsEmpty() const
{
  std::lock_guard lock(m_mutex);
  return m_functions.empty() && m_notes.empty();
}

void SymbolDB::Index()
{
  std::lock_guard lock(m_mutex);
  Index(m_functions);
}

void SymbolDB::Index(FunctionMap& functions)
{
  // Numbers follow the order of addresses. Functions added later have no proper number until this
  // runs again.
  int index = 0;
  for (auto& [address, symbol] : functions)
    symbol.index = index++;
}

std::vector<const Symbol*> SymbolDB::GetSymbolsFromName(std::string_view name) const
{
  std::lock_guard lock(m_mutex);
  std::vector<const Symbol*> found;
  for (const auto& [address, symbol] : m_functions)
  {
    if (symbol.function_name == name)
      found.push_back(&symbol);
  }
  return found;
}

SymbolDB::NoteMap SymbolDB::GetNotes() const
{
  std::lock_guard lock(m_mutex);
  // Returns a copy, which the caller can read without the lock.
  return m_notes;
}

u32 ComputeFunctionChecksum(const Core::CPUThreadGuard& guard, u32 first, u32 last)
{
  u32 sum = 0;
  // The last word is included. The counter has 64 bits because a 32-bit one would wrap to 0 after
  // 0xFFFFFFFC and never pass it.
  for (u64 address = first; address <= last; address += sizeof(u32))
  {
    const u32 word = PowerPC::MMU::HostReadInstruction(guard, u32(address));
    // The rotation makes the result depend on the order of the instructions.
    sum = std::rotl(sum, CHECKSUM_ROTATION) ^ (word & (PRIMARY_OPCODE | IdentifyingBits(word)));
  }
  return sum;
}
}  // namespace Common
