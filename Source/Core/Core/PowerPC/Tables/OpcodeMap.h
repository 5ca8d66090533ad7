// Which instruction each slot of the primary table and of the five sub-tables holds, worked out
// from the instruction list when the program is built, so that the interpreter and the JIT can
// build their own tables of routines from it alike.

#pragma once

#include <span>

#include "Core/PowerPC/Tables/PPCTables.h"

namespace PPCTables
{
namespace OpcodeMapBuilder
{
struct Encoding
{
  u32 primary;
  u32 extended;
  u32 extended_mask;
};

// clang-format off
constexpr Encoding Unassigned()                         { return {0, 0, 0}; }
constexpr Encoding Primary(u32 primary)                 { return {primary, 0, 0}; }
constexpr Encoding Extended5(u32 primary, u32 extended) { return {primary, extended, 0x1F}; }
constexpr Encoding Extended6(u32 primary, u32 extended) { return {primary, extended, 0x3F}; }
constexpr Encoding Extended(u32 primary, u32 extended)  { return {primary, extended, 0x3FF}; }
// clang-format on

inline constexpr std::array<Encoding, OP_COUNT> ENCODINGS = {
#define OP(name, encoding, ...) encoding,
#include "Core/PowerPC/Tables/InstructionList.inc"
};

// Empty for a primary opcode that is a whole instruction.
consteval auto Subtable(auto& map, u32 primary)
{
  using Table = decltype(std::span(map.primary).first(0));
  switch (map.primary[primary])
  {
  case OpId::RunTable4:
    return Table(map.table4);
  case OpId::RunTable19:
    return Table(map.table19);
  case OpId::RunTable31:
    return Table(map.table31);
  case OpId::RunTable59:
    return Table(map.table59);
  case OpId::RunTable63:
    return Table(map.table63);
  default:
    return Table();
  }
}

// Not constexpr, so a call while the map is built stops the compilation.
inline void TwoInstructionsShareAnEncoding() {}

consteval void Assign(OpId& slot, OpId id)
{
  if (slot != OpId::unknown_instruction)
    TwoInstructionsShareAnEncoding();
  slot = id;
}

// An extended opcode that is shorter than its table's index takes every slot that ends in it.
consteval OpcodeMap BuildOpcodeMap()
{
  OpcodeMap map{};
  for (size_t index = 0; index < OP_COUNT; ++index)
  {
    const Encoding& encoding = ENCODINGS[index];
    if (encoding.extended_mask == 0)
    {
      Assign(map.primary[encoding.primary], OpId(index));
      continue;
    }

    const std::span<OpId> table = Subtable(map, encoding.primary);
    for (u32 slot = encoding.extended; slot < table.size(); slot += encoding.extended_mask + 1)
      Assign(table[slot], OpId(index));
  }
  return map;
}
}  // namespace OpcodeMapBuilder

inline constexpr OpcodeMap OPCODE_MAP = OpcodeMapBuilder::BuildOpcodeMap();
}  // namespace PPCTables
