// The DSP's instruction set, stated once: each instruction's bit pattern, size, operands and the
// properties that the interpreter, the analyser, the disassembler, the JIT and the assembler need.
// Words from 0x3000 up carry a parallel extension instruction, described by the extension table.

#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace DSP
{
// How an operand is printed and parsed. A register kind names its group's first register in bits
// 8-14; the low byte marks a multiplier operand (0x10) or, for two kinds, the other accumulator.
enum OperandKind : u32
{
  OPERAND_VALUE = 0x0001,
  OPERAND_IMMEDIATE = 0x0002,
  OPERAND_DATA_ADDRESS = 0x0003,
  OPERAND_CODE_ADDRESS = 0x0005,
  OPERAND_REGISTER = 0x8000,
  OPERAND_OTHER_ACC_MID = 0x9E80,
  OPERAND_OTHER_ACC = 0xA080,
  OPERAND_ADDRESS_REGISTER = 0xC000,
};

struct DSPOpcodeParam
{
  u32 kind;
  u8 word_count;
  u8 word_index;
  // The field is (word & mask) >> shift, or << -shift when negative.
  s8 shift;
  u16 mask;

  constexpr bool IsRegister() const { return (kind & 0xC000) == OPERAND_REGISTER; }
  constexpr u16 Field(u16 word) const
  {
    return shift >= 0 ? u16((word & mask) >> shift) : u16((word & mask) << -shift);
  }
  constexpr u16 Encode(u16 field) const
  {
    return shift >= 0 ? u16((field << shift) & mask) : u16((field >> -shift) & mask);
  }
  // The register number that a field selects, for the register kinds.
  constexpr int RegisterNumber(u16 field) const
  {
    const int first = (kind >> 8) & 0x7F;
    const bool other = kind == OPERAND_OTHER_ACC_MID || kind == OPERAND_OTHER_ACC;
    return first | (other ? field ^ 1 : field);
  }
};

struct DSPOpcodeInfo
{
  std::string_view name;
  u16 opcode;
  u16 opcode_mask;
  u8 size;
  u8 param_count;
  std::array<DSPOpcodeParam, 8> params;
  bool has_extension;
  bool is_branch;
  bool is_unconditional;
  bool reads_pc;
  bool updates_sr;

  constexpr bool Matches(u16 word) const { return (word & opcode_mask) == opcode; }
};

// Register numbers, shared by every instruction that names a register.
enum RegisterNumber : int
{
  REG_AR0 = 0,
  REG_IX0 = 4,
  REG_WR0 = 8,
  REG_ST0 = 12,
  REG_ST1 = 13,
  REG_ST2 = 14,
  REG_ST3 = 15,
  REG_AC0_H = 16,
  REG_AC1_H = 17,
  REG_CR = 18,
  REG_SR = 19,
  REG_PROD_L = 20,
  REG_PROD_M1 = 21,
  REG_PROD_H = 22,
  REG_PROD_M2 = 23,
  REG_AX0_L = 24,
  REG_AX1_L = 25,
  REG_AX0_H = 26,
  REG_AX1_H = 27,
  REG_AC0_L = 28,
  REG_AC1_L = 29,
  REG_AC0_M = 30,
  REG_AC1_M = 31,
  // Only in operands: whole registers.
  REG_ACC0 = 32,
  REG_ACC1 = 33,
  REG_AX0 = 34,
  REG_AX1 = 35,
  REGISTER_NAME_COUNT = 36,
};

extern const std::array<DSPOpcodeInfo, 230> g_main_opcode_table;
extern const std::array<DSPOpcodeInfo, 25> g_ext_opcode_table;
// Every word that matches no main row decodes to this.
extern const DSPOpcodeInfo g_default_opcode;

// The row of each word, filled by BuildOpcodeLookup; until its first call every entry is absent.
extern std::array<const DSPOpcodeInfo*, 0x10000> g_opcode_lookup;
void BuildOpcodeLookup();
inline const DSPOpcodeInfo* LookupOpcodeInfo(u16 word)
{
  return g_opcode_lookup[word];
}
// Linear searches for the first matching row.
const DSPOpcodeInfo* FindOpcodeInfo(u16 word);
const DSPOpcodeInfo* FindExtOpcodeInfo(u16 word);
// The rows by mnemonic, for the assembler; upper or lower case.
const DSPOpcodeInfo* FindOpcodeByName(std::string_view name);
const DSPOpcodeInfo* FindExtOpcodeByName(std::string_view name);

// The extension byte of a word: words 0x3000-0x3FFF carry only seven bits of it.
constexpr u16 ExtensionBits(u16 word)
{
  return (word >> 12) == 3 ? word & 0x7F : word & 0xFF;
}

std::string_view RegisterName(int number);
// Numbers of the register names, in either case; -1 for none.
int RegisterByName(std::string_view name);
// The name of a hardware register at 0xFFA0-0xFFFF, or the address in hexadecimal.
std::string HwRegisterLabel(u16 address);
// Whether the register has a name and a description, which the hardware interface treats as known.
bool IsKnownHwRegister(u16 address);
// The address of a named hardware register; -1 for none.
int HwRegisterByName(std::string_view name);
}  // namespace DSP
