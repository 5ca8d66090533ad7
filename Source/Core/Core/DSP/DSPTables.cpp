/*
 * Describes the DSP's instructions, registers and memory-mapped register names as constant tables,
 * and searches them by bit pattern, number or name. An opcode row pairs a fixed pattern and mask
 * with a list of operands, and each operand says which bits hold it and how far to shift them. The
 * main table is put together at compile time from single rows and from families of sixteen
 * conditions. BuildOpcodeLookup then spreads it over the 65536 possible instruction words and must
 * run before g_opcode_lookup is used. Name searches ignore case and report a miss as null or -1.
 */
#include "Core/DSP/DSPTables.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>

namespace DSP
{
namespace
{
using P = DSPOpcodeParam;

// Builds an operand whose register number is first_register plus the bits under mask, moved down
// by shift. The base goes into the type from bit 8 up and the marks share the byte below it, so
// marks must stay under 0x100. With ACC_8, 0x4D00 & 0x0100 shifted by 8 is 1, which leads from
// ACC0 to ACC1.
constexpr P Reg(u32 first_register, u16 mask, s8 shift, u32 marks = 0)
{
  return {OPERAND_REGISTER | u32(first_register) << 8 | marks, 1, 0, shift, mask};
}
constexpr P OtherAccMid(u16 mask, s8 shift)
{
  return {OPERAND_OTHER_ACC_MID, 1, 0, shift, mask};
}
constexpr P OtherAcc(u16 mask, s8 shift)
{
  return {OPERAND_OTHER_ACC, 1, 0, shift, mask};
}
constexpr P AtAR(u16 mask, s8 shift)
{
  return {OPERAND_ADDRESS_REGISTER, 1, 0, shift, mask};
}
constexpr P Imm(u16 mask)
{
  return {OPERAND_IMMEDIATE, 1, 0, 0, mask};
}
constexpr P Value(u16 mask)
{
  return {OPERAND_VALUE, 1, 0, 0, mask};
}
constexpr P Addr8 = {OPERAND_DATA_ADDRESS, 1, 0, 0, 0x00FF};
// This operand and the two after it lie in the instruction's second word, as their third number
// tells: 0 is the first word, 1 the second. Rows that use them therefore have size 2.
constexpr P Imm16 = {OPERAND_IMMEDIATE, 2, 1, 0, 0xFFFF};
constexpr P Addr16 = {OPERAND_DATA_ADDRESS, 2, 1, 0, 0xFFFF};
constexpr P Target = {OPERAND_CODE_ADDRESS, 2, 1, 0, 0xFFFF};

constexpr u32 MULTIPLIER = 0x10;

// The operand groups that recur, by the bits that select them.
constexpr P AR_0 = Reg(REG_AR0, 0x0003, 0);
// Five bits reach numbers 0 to 31, the single registers. The joined ones, ACC0 to AX1 at 32 to 35,
// need operands with their own base.
constexpr P ANY_REG_0 = Reg(0, 0x001F, 0);
constexpr P ACC_8 = Reg(REG_ACC0, 0x0100, 8);
constexpr P ACC_11 = Reg(REG_ACC0, 0x0800, 11);
constexpr P OTHER_ACC_8 = OtherAcc(0x0100, 8);
constexpr P ACM_8 = Reg(REG_AC0_M, 0x0100, 8);
constexpr P OTHER_ACM_8 = OtherAccMid(0x0100, 8);
constexpr P AXH_8 = Reg(REG_AX0_H, 0x0100, 8);
constexpr P AXH_9 = Reg(REG_AX0_H, 0x0200, 9);
constexpr P AXH_11 = Reg(REG_AX0_H, 0x0800, 11, 0x80);
constexpr P AXL_11 = Reg(REG_AX0_L, 0x0800, 11, MULTIPLIER);
constexpr P AX_9 = Reg(REG_AX0, 0x0200, 9);
// Two bits count through AX0.L, AX1.L, AX0.H and AX1.H in register order: 0x4400 has 0x0400 set,
// which gives 2 and so AX0.H.
constexpr P AX_HALF_9 = Reg(REG_AX0_L, 0x0600, 9);
constexpr P LOW_REG_8 = Reg(REG_AX0_L, 0x0700, 8);
// The shift is one less than the bit's position, so the bit counts for 2 and steps from the low to
// the high half of the same register: 0x1000 >> 11 = 2 leads from AX0.L, number 24, to AX0.H,
// number 26. A shift of 12 would give AX1.L instead.
constexpr P AX0_HALF_12 = Reg(REG_AX0_L, 0x1000, 11, MULTIPLIER);
constexpr P AX1_HALF_11 = Reg(REG_AX1_L, 0x0800, 10, MULTIPLIER);

// Makes one table row, with its yes-or-no properties spelled as letters: x for an extension in the
// low bits, b for a branch, u for an unconditional one, p for reading the program counter, s for
// updating SR. A letter outside this set is ignored without an error. The operand count comes from
// the list, and BuildMainTable can raise it by appending operands later.
constexpr DSPOpcodeInfo Op(std::string_view name, u16 opcode, u16 mask, u8 size,
                           std::initializer_list<P> params, std::string_view flags)
{
  DSPOpcodeInfo info{name,  opcode, mask,  size, u8(params.size()), {}, false,
                     false, false,  false, false};
  std::copy(params.begin(), params.end(), info.params.begin());
  for (const char flag : flags)
  {
    info.has_extension |= flag == 'x';
    info.is_branch |= flag == 'b';
    info.is_unconditional |= flag == 'u';
    info.reads_pc |= flag == 'p';
    info.updates_sr |= flag == 's';
  }
  return info;
}

constexpr std::array HEAD_ROWS = {
    Op("NOP", 0x0000, 0xFFFC, 1, {}, ""),
    Op("DAR", 0x0004, 0xFFFC, 1, {AR_0}, ""),
    Op("IAR", 0x0008, 0xFFFC, 1, {AR_0}, ""),
    Op("SUBARN", 0x000C, 0xFFFC, 1, {AR_0}, ""),
    Op("ADDARN", 0x0010, 0xFFF0, 1, {AR_0, Reg(REG_IX0, 0x000C, 2)}, ""),
    Op("HALT", 0x0021, 0xFFFF, 1, {}, "bu"),
};

using Names = std::array<std::string_view, 16>;
// Describes sixteen instructions that differ in the condition held in their low four bits. The
// name at position n belongs to condition n. Position 15 is the unconditional form, which takes
// always_flags in place of flags.
struct Family
{
  Names names;
  u16 opcode;
  u16 mask;
  u8 size;
  // Adds an operand from bits 5 to 7, which is why these families leave 0x00E0 out of their mask:
  // 0x172F is JMPR through AR1.
  bool has_register;
  bool has_target;
  std::string_view flags;
  std::string_view always_flags;
};

constexpr std::array FAMILIES = {
    Family{{"RETGE", "RETL", "RETG", "RETLE", "RETNZ", "RETZ", "RETNC", "RETC", "RETX8", "RETX9",
            "RETXA", "RETXB", "RETLNZ", "RETLZ", "RETO", "RET"},
           0x02D0,
           0xFFFF,
           1,
           false,
           false,
           "bp",
           "bu"},
    Family{{"RTIGE", "RTIL", "RTIG", "RTILE", "RTINZ", "RTIZ", "RTINC", "RTIC", "RTIX8", "RTIX9",
            "RTIXA", "RTIXB", "RTILNZ", "RTILZ", "RTIO", "RTI"},
           0x02F0,
           0xFFFF,
           1,
           false,
           false,
           "bp",
           "bu"},
    Family{{"CALLGE", "CALLL", "CALLG", "CALLLE", "CALLNZ", "CALLZ", "CALLNC", "CALLC", "CALLX8",
            "CALLX9", "CALLXA", "CALLXB", "CALLLNZ", "CALLLZ", "CALLO", "CALL"},
           0x02B0,
           0xFFFF,
           2,
           false,
           true,
           "bp",
           "bup"},
    Family{{"IFGE", "IFL", "IFG", "IFLE", "IFNZ", "IFZ", "IFNC", "IFC", "IFX8", "IFX9", "IFXA",
            "IFXB", "IFLNZ", "IFLZ", "IFO", "IF"},
           0x0270,
           0xFFFF,
           1,
           false,
           false,
           "bp",
           "bup"},
    Family{{"JGE", "JL", "JG", "JLE", "JNZ", "JZ", "JNC", "JC", "JMPX8", "JMPX9", "JMPXA", "JMPXB",
            "JLNZ", "JLZ", "JO", "JMP"},
           0x0290,
           0xFFFF,
           2,
           false,
           true,
           "bp",
           "bup"},
    Family{{"JRGE", "JRL", "JRG", "JRLE", "JRNZ", "JRZ", "JRNC", "JRC", "JMPRX8", "JMPRX9",
            "JMPRXA", "JMPRXB", "JRLNZ", "JRLZ", "JRO", "JMPR"},
           0x1700,
           0xFF1F,
           1,
           true,
           false,
           "b",
           "bu"},
    Family{{"CALLRGE", "CALLRL", "CALLRG", "CALLRLE", "CALLRNZ", "CALLRZ", "CALLRNC", "CALLRC",
            "CALLRX8", "CALLRX9", "CALLRXA", "CALLRXB", "CALLRLNZ", "CALLRLZ", "CALLRO", "CALLR"},
           0x1710,
           0xFF1F,
           1,
           true,
           false,
           "bp",
           "bup"},
};

// A bit that is clear in the mask is left to an operand or the extension, or does not matter: NX,
// 0x8000 under 0xF700, also answers to 0x88FF. In the rows from 0x3000 to 0x3FFF the mask holds
// bit 7 as well, which leaves seven bits for the extension. Without that bit, ANDR at 0x3400 and
// LSRNRX at 0x3480 could not be told apart.
constexpr std::array TAIL_ROWS = {
    Op("SBCLR", 0x1200, 0xFF00, 1, {Imm(0x0007)}, ""),
    Op("SBSET", 0x1300, 0xFF00, 1, {Imm(0x0007)}, ""),
    Op("LSL", 0x1400, 0xFEC0, 1, {ACC_8, Imm(0x003F)}, "s"),
    Op("LSR", 0x1440, 0xFEC0, 1, {ACC_8, Imm(0x003F)}, "s"),
    Op("ASL", 0x1480, 0xFEC0, 1, {ACC_8, Imm(0x003F)}, "s"),
    Op("ASR", 0x14C0, 0xFEC0, 1, {ACC_8, Imm(0x003F)}, "s"),
    Op("LSRN", 0x02CA, 0xFFFF, 1, {}, "s"),
    Op("ASRN", 0x02CB, 0xFFFF, 1, {}, "s"),
    Op("LRI", 0x0080, 0xFFE0, 2, {ANY_REG_0, Imm16}, "p"),
    Op("LR", 0x00C0, 0xFFE0, 2, {ANY_REG_0, Addr16}, "p"),
    Op("SR", 0x00E0, 0xFFE0, 2, {Addr16, ANY_REG_0}, "p"),
    Op("MRR", 0x1C00, 0xFC00, 1, {Reg(0, 0x03E0, 5), ANY_REG_0}, ""),
    Op("SI", 0x1600, 0xFF00, 2, {Addr8, Imm16}, "p"),
    Op("ADDIS", 0x0400, 0xFE00, 1, {ACM_8, Imm(0x00FF)}, "s"),
    Op("CMPIS", 0x0600, 0xFE00, 1, {ACM_8, Imm(0x00FF)}, "s"),
    Op("LRIS", 0x0800, 0xF800, 1, {LOW_REG_8, Imm(0x00FF)}, "s"),
    Op("ADDI", 0x0200, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("XORI", 0x0220, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("ANDI", 0x0240, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("ORI", 0x0260, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("CMPI", 0x0280, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("ANDF", 0x02A0, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("ANDCF", 0x02C0, 0xFEFF, 2, {ACM_8, Imm16}, "ps"),
    Op("ILRR", 0x0210, 0xFEFC, 1, {ACM_8, AtAR(0x0003, 0)}, ""),
    Op("ILRRD", 0x0214, 0xFEFC, 1, {ACM_8, AtAR(0x0003, 0)}, ""),
    Op("ILRRI", 0x0218, 0xFEFC, 1, {ACM_8, AtAR(0x0003, 0)}, ""),
    Op("ILRRN", 0x021C, 0xFEFC, 1, {ACM_8, AtAR(0x0003, 0)}, ""),
    Op("LOOP", 0x0040, 0xFFE0, 1, {ANY_REG_0}, "bup"),
    Op("BLOOP", 0x0060, 0xFFE0, 2, {ANY_REG_0, Target}, "bup"),
    Op("LOOPI", 0x1000, 0xFF00, 1, {Imm(0x00FF)}, "bup"),
    Op("BLOOPI", 0x1100, 0xFF00, 2, {Imm(0x00FF), Target}, "bup"),
    Op("LRR", 0x1800, 0xFF80, 1, {ANY_REG_0, AtAR(0x0060, 5)}, ""),
    Op("LRRD", 0x1880, 0xFF80, 1, {ANY_REG_0, AtAR(0x0060, 5)}, ""),
    Op("LRRI", 0x1900, 0xFF80, 1, {ANY_REG_0, AtAR(0x0060, 5)}, ""),
    Op("LRRN", 0x1980, 0xFF80, 1, {ANY_REG_0, AtAR(0x0060, 5)}, ""),
    Op("SRR", 0x1A00, 0xFF80, 1, {AtAR(0x0060, 5), ANY_REG_0}, ""),
    Op("SRRD", 0x1A80, 0xFF80, 1, {AtAR(0x0060, 5), ANY_REG_0}, ""),
    Op("SRRI", 0x1B00, 0xFF80, 1, {AtAR(0x0060, 5), ANY_REG_0}, ""),
    Op("SRRN", 0x1B80, 0xFF80, 1, {AtAR(0x0060, 5), ANY_REG_0}, ""),
    Op("LRS", 0x2000, 0xF800, 1, {LOW_REG_8, Addr8}, ""),
    Op("SRSH", 0x2800, 0xFE00, 1, {Addr8, Reg(REG_AC0_H, 0x0100, 8)}, ""),
    Op("SRS", 0x2C00, 0xFC00, 1, {Addr8, Reg(REG_AC0_L, 0x0300, 8)}, ""),
    Op("XORR", 0x3000, 0xFC80, 1, {ACM_8, AXH_9}, "xs"),
    Op("ANDR", 0x3400, 0xFC80, 1, {ACM_8, AXH_9}, "xs"),
    Op("ORR", 0x3800, 0xFC80, 1, {ACM_8, AXH_9}, "xs"),
    Op("ANDC", 0x3C00, 0xFE80, 1, {ACM_8, OTHER_ACM_8}, "xs"),
    Op("ORC", 0x3E00, 0xFE80, 1, {ACM_8, OTHER_ACM_8}, "xs"),
    Op("XORC", 0x3080, 0xFE80, 1, {ACM_8, OTHER_ACM_8}, "xs"),
    Op("NOT", 0x3280, 0xFE80, 1, {ACM_8}, "xs"),
    Op("LSRNRX", 0x3480, 0xFC80, 1, {ACC_8, AXH_9}, "xs"),
    Op("ASRNRX", 0x3880, 0xFC80, 1, {ACC_8, AXH_9}, "xs"),
    Op("LSRNR", 0x3C80, 0xFE80, 1, {ACC_8, OTHER_ACM_8}, "xs"),
    Op("ASRNR", 0x3E80, 0xFE80, 1, {ACC_8, OTHER_ACM_8}, "xs"),
    Op("ADDR", 0x4000, 0xF800, 1, {ACC_8, AX_HALF_9}, "xs"),
    Op("ADDAX", 0x4800, 0xFC00, 1, {ACC_8, AX_9}, "xs"),
    Op("ADD", 0x4C00, 0xFE00, 1, {ACC_8, OTHER_ACC_8}, "xs"),
    Op("ADDP", 0x4E00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("SUBR", 0x5000, 0xF800, 1, {ACC_8, AX_HALF_9}, "xs"),
    Op("SUBAX", 0x5800, 0xFC00, 1, {ACC_8, AX_9}, "xs"),
    Op("SUB", 0x5C00, 0xFE00, 1, {ACC_8, OTHER_ACC_8}, "xs"),
    Op("SUBP", 0x5E00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("MOVR", 0x6000, 0xF800, 1, {ACC_8, AX_HALF_9}, "xs"),
    Op("MOVAX", 0x6800, 0xFC00, 1, {ACC_8, AX_9}, "xs"),
    Op("MOV", 0x6C00, 0xFE00, 1, {ACC_8, OTHER_ACC_8}, "xs"),
    Op("MOVP", 0x6E00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("ADDAXL", 0x7000, 0xFC00, 1, {ACC_8, Reg(REG_AX0_L, 0x0200, 9)}, "xs"),
    Op("INCM", 0x7400, 0xFE00, 1, {ACM_8}, "xs"),
    Op("INC", 0x7600, 0xFE00, 1, {ACC_8}, "xs"),
    Op("DECM", 0x7800, 0xFE00, 1, {ACM_8}, "xs"),
    Op("DEC", 0x7A00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("NEG", 0x7C00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("MOVNP", 0x7E00, 0xFE00, 1, {ACC_8}, "xs"),
    Op("NX", 0x8000, 0xF700, 1, {}, "x"),
    Op("CLR", 0x8100, 0xF700, 1, {ACC_11}, "xs"),
    Op("CMP", 0x8200, 0xFF00, 1, {}, "xs"),
    Op("MULAXH", 0x8300, 0xFF00, 1, {}, "xs"),
    Op("CLRP", 0x8400, 0xFF00, 1, {}, "xs"),
    Op("TSTPROD", 0x8500, 0xFF00, 1, {}, "xs"),
    Op("TSTAXH", 0x8600, 0xFE00, 1, {AXH_8}, "xs"),
    Op("M2", 0x8A00, 0xFF00, 1, {}, "x"),
    Op("M0", 0x8B00, 0xFF00, 1, {}, "x"),
    Op("CLR15", 0x8C00, 0xFF00, 1, {}, "x"),
    Op("SET15", 0x8D00, 0xFF00, 1, {}, "x"),
    Op("SET16", 0x8E00, 0xFF00, 1, {}, "x"),
    Op("SET40", 0x8F00, 0xFF00, 1, {}, "x"),
    Op("MUL", 0x9000, 0xF700, 1, {AXL_11, AXH_11}, "xs"),
    Op("ASR16", 0x9100, 0xF700, 1, {ACC_11}, "xs"),
    Op("MULMVZ", 0x9200, 0xF600, 1, {AXL_11, AXH_11, ACC_8}, "xs"),
    Op("MULAC", 0x9400, 0xF600, 1, {AXL_11, AXH_11, ACC_8}, "xs"),
    Op("MULMV", 0x9600, 0xF600, 1, {AXL_11, AXH_11, ACC_8}, "xs"),
    Op("MULX", 0xA000, 0xE700, 1, {AX0_HALF_12, AX1_HALF_11}, "xs"),
    Op("ABS", 0xA100, 0xF700, 1, {ACC_11}, "xs"),
    Op("MULXMVZ", 0xA200, 0xE600, 1, {AX0_HALF_12, AX1_HALF_11, ACC_8}, "xs"),
    Op("MULXAC", 0xA400, 0xE600, 1, {AX0_HALF_12, AX1_HALF_11, ACC_8}, "xs"),
    Op("MULXMV", 0xA600, 0xE600, 1, {AX0_HALF_12, AX1_HALF_11, ACC_8}, "xs"),
    Op("TST", 0xB100, 0xF700, 1, {ACC_11}, "xs"),
    Op("MULC", 0xC000, 0xE700, 1, {Reg(REG_AC0_M, 0x1000, 12, MULTIPLIER), AXH_11}, "xs"),
    Op("CMPAXH", 0xC100, 0xE700, 1, {ACC_11, Reg(REG_AX0_H, 0x1000, 12)}, "xs"),
    Op("MULCMVZ", 0xC200, 0xE600, 1, {Reg(REG_AC0_M, 0x1000, 12, MULTIPLIER), AXH_11, ACC_8}, "xs"),
    Op("MULCAC", 0xC400, 0xE600, 1, {Reg(REG_AC0_M, 0x1000, 12, MULTIPLIER), AXH_11, ACC_8}, "xs"),
    Op("MULCMV", 0xC600, 0xE600, 1, {Reg(REG_AC0_M, 0x1000, 12, MULTIPLIER), AXH_11, ACC_8}, "xs"),
    Op("MADDX", 0xE000, 0xFC00, 1,
       {Reg(REG_AX0_L, 0x0200, 8, MULTIPLIER), Reg(REG_AX1_L, 0x0100, 7, MULTIPLIER)}, "xs"),
    Op("MSUBX", 0xE400, 0xFC00, 1,
       {Reg(REG_AX0_L, 0x0200, 8, MULTIPLIER), Reg(REG_AX1_L, 0x0100, 7, MULTIPLIER)}, "xs"),
    Op("MADDC", 0xE800, 0xFC00, 1,
       {Reg(REG_AC0_M, 0x0200, 9, MULTIPLIER), Reg(REG_AX0_H, 0x0100, 8, MULTIPLIER)}, "xs"),
    Op("MSUBC", 0xEC00, 0xFC00, 1,
       {Reg(REG_AC0_M, 0x0200, 9, MULTIPLIER), Reg(REG_AX0_H, 0x0100, 8, MULTIPLIER)}, "xs"),
    Op("LSL16", 0xF000, 0xFE00, 1, {ACC_8}, "xs"),
    Op("MADD", 0xF200, 0xFE00, 1,
       {Reg(REG_AX0_L, 0x0100, 8, MULTIPLIER), Reg(REG_AX0_H, 0x0100, 8, MULTIPLIER)}, "xs"),
    Op("LSR16", 0xF400, 0xFE00, 1, {ACC_8}, "xs"),
    Op("MSUB", 0xF600, 0xFE00, 1,
       {Reg(REG_AX0_L, 0x0100, 8, MULTIPLIER), Reg(REG_AX0_H, 0x0100, 8, MULTIPLIER)}, "xs"),
    Op("ADDPAXZ", 0xF800, 0xFC00, 1, {ACC_8, AX_9}, "xs"),
    Op("CLRL", 0xFC00, 0xFE00, 1, {Reg(REG_AC0_L, 0x0100, 8)}, "xs"),
    Op("MOVPZ", 0xFE00, 0xFE00, 1, {ACC_8}, "xs"),
};

constexpr size_t FAMILY_ROWS = FAMILIES.size() * 16;
// Six head rows, seven families of sixteen and 112 tail rows make 230. Adding or removing a row
// means changing this number together with the array sizes below: too small an array would be
// overrun while building, and too large a one would end in blank rows.
static_assert(HEAD_ROWS.size() + FAMILY_ROWS + TAIL_ROWS.size() == 230);

// Runs at compile time and lays the rows out as head, families, tail. FindOpcodeInfo takes the
// first match, so this order is also the order of precedence.
constexpr std::array<DSPOpcodeInfo, 230> BuildMainTable()
{
  std::array<DSPOpcodeInfo, 230> table{};
  auto out = std::copy(HEAD_ROWS.begin(), HEAD_ROWS.end(), table.begin());
  for (const Family& family : FAMILIES)
  {
    for (u16 cc = 0; cc < 16; ++cc)
    {
      // The condition is added to the family's base, whose low four bits are zero: JZ is 0x0290 +
      // 5 = 0x0295. The operand list starts out empty, and the register or target is appended
      // below.
      DSPOpcodeInfo row = Op(family.names[cc], u16(family.opcode + cc), family.mask, family.size,
                             {}, cc == 15 ? family.always_flags : family.flags);
      if (family.has_register)
        row.params[row.param_count++] = Reg(REG_AR0, 0x00E0, 5);
      if (family.has_target)
        row.params[row.param_count++] = Target;
      *out++ = row;
    }
  }
  std::copy(TAIL_ROWS.begin(), TAIL_ROWS.end(), out);
  return table;
}

constexpr P EXT_AR = Reg(REG_AR0, 0x0003, 0);
constexpr P EXT_AT_AR = AtAR(0x0003, 0);
constexpr P EXT_AX_HALF_4 = Reg(REG_AX0_L, 0x0030, 4);
constexpr P EXT_ACM_0 = Reg(REG_AC0_M, 0x0001, 0);
// As with AX0_HALF_12, the shift is one short, so bit 5 adds 2 and chooses between AX0.L and
// AX0.H. The next operand does the same for AX1 with bit 4. In 0x00E0 the pair is AX0.H and AX1.L.
constexpr P EXT_AX_5 = Reg(REG_AX0_L, 0x0020, 4);
constexpr P EXT_AX1_4 = Reg(REG_AX1_L, 0x0010, 3);
constexpr P EXT_AX_4 = Reg(REG_AX0, 0x0010, 4);
constexpr P EXT_AT_AR_5 = AtAR(0x0020, 5);
// Two bits count through AC0.L, AC1.L, AC0.M and AC1.M. The next operand has three bits and starts
// at AX0.L, so it reaches the same four registers with the values 4 to 7.
constexpr P EXT_AC_LOW_3 = Reg(REG_AC0_L, 0x0018, 3);
constexpr P EXT_ANY_LOW_3 = Reg(REG_AX0_L, 0x0038, 3);

// Order matters here, since the LD rows overlap the LDAX rows: 0x00C3 & 0x00CC is 0x00C0, so LD
// would accept the word that belongs to LDAX. With the LDAX rows first the search stops at them,
// and the LD rows get the words whose low two bits are not 3. The masks leave out the high byte,
// so that byte does not affect a search, and together the rows accept each of the 256 low bytes.
constexpr std::array<DSPOpcodeInfo, 25> EXT_TABLE = {
    Op("XXX", 0x0000, 0x00FC, 1, {Value(0x00FF)}, ""),
    Op("DR", 0x0004, 0x00FC, 1, {EXT_AR}, ""),
    Op("IR", 0x0008, 0x00FC, 1, {EXT_AR}, ""),
    Op("NR", 0x000C, 0x00FC, 1, {EXT_AR}, ""),
    Op("MV", 0x0010, 0x00F0, 1, {Reg(REG_AX0_L, 0x000C, 2), Reg(REG_AC0_L, 0x0003, 0)}, ""),
    Op("S", 0x0020, 0x00E4, 1, {EXT_AT_AR, EXT_AC_LOW_3}, ""),
    Op("SN", 0x0024, 0x00E4, 1, {EXT_AT_AR, EXT_AC_LOW_3}, ""),
    Op("L", 0x0040, 0x00C4, 1, {EXT_ANY_LOW_3, EXT_AT_AR}, ""),
    Op("LN", 0x0044, 0x00C4, 1, {EXT_ANY_LOW_3, EXT_AT_AR}, ""),
    Op("LS", 0x0080, 0x00CE, 1, {EXT_AX_HALF_4, EXT_ACM_0}, ""),
    Op("SL", 0x0082, 0x00CE, 1, {EXT_ACM_0, EXT_AX_HALF_4}, ""),
    Op("LSN", 0x0084, 0x00CE, 1, {EXT_AX_HALF_4, EXT_ACM_0}, ""),
    Op("SLN", 0x0086, 0x00CE, 1, {EXT_ACM_0, EXT_AX_HALF_4}, ""),
    Op("LSM", 0x0088, 0x00CE, 1, {EXT_AX_HALF_4, EXT_ACM_0}, ""),
    Op("SLM", 0x008A, 0x00CE, 1, {EXT_ACM_0, EXT_AX_HALF_4}, ""),
    Op("LSNM", 0x008C, 0x00CE, 1, {EXT_AX_HALF_4, EXT_ACM_0}, ""),
    Op("SLNM", 0x008E, 0x00CE, 1, {EXT_ACM_0, EXT_AX_HALF_4}, ""),
    Op("LDAX", 0x00C3, 0x00CF, 1, {EXT_AX_4, EXT_AT_AR_5}, ""),
    Op("LDAXN", 0x00C7, 0x00CF, 1, {EXT_AX_4, EXT_AT_AR_5}, ""),
    Op("LDAXM", 0x00CB, 0x00CF, 1, {EXT_AX_4, EXT_AT_AR_5}, ""),
    Op("LDAXNM", 0x00CF, 0x00CF, 1, {EXT_AX_4, EXT_AT_AR_5}, ""),
    Op("LD", 0x00C0, 0x00CC, 1, {EXT_AX_5, EXT_AX1_4, EXT_AT_AR}, ""),
    Op("LDN", 0x00C4, 0x00CC, 1, {EXT_AX_5, EXT_AX1_4, EXT_AT_AR}, ""),
    Op("LDM", 0x00C8, 0x00CC, 1, {EXT_AX_5, EXT_AX1_4, EXT_AT_AR}, ""),
    Op("LDNM", 0x00CC, 0x00CC, 1, {EXT_AX_5, EXT_AX1_4, EXT_AT_AR}, ""),
};

struct NamedRegister
{
  std::string_view name;
  std::string_view description;
};

// A register's number is its position here, and both RegisterName and RegisterByName rely on that,
// so entries cannot be moved or inserted without changing the numbering. From 32 on stand the
// joined registers, whose parts are listed before them.
constexpr std::array<NamedRegister, REGISTER_NAME_COUNT> REGISTER_NAMES = {{
    {"AR0", "Addr Reg 00"},         {"AR1", "Addr Reg 01"},         {"AR2", "Addr Reg 02"},
    {"AR3", "Addr Reg 03"},         {"IX0", "Index Reg 0"},         {"IX1", "Index Reg 1"},
    {"IX2", "Index Reg 2"},         {"IX3", "Index Reg 3"},         {"WR0", "Wrapping Register 0"},
    {"WR1", "Wrapping Register 1"}, {"WR2", "Wrapping Register 2"}, {"WR3", "Wrapping Register 3"},
    {"ST0", "Call stack"},          {"ST1", "Data stack"},          {"ST2", "Loop addr stack"},
    {"ST3", "Loop counter stack"},  {"AC0.H", "Accu High 0"},       {"AC1.H", "Accu High 1"},
    {"CR", "Config Register"},      {"SR", "Special Register"},     {"PROD.L", "Prod L"},
    {"PROD.M1", "Prod M1"},         {"PROD.H", "Prod H"},           {"PROD.M2", "Prod M2"},
    {"AX0.L", "Extra Accu L 0"},    {"AX1.L", "Extra Accu L 1"},    {"AX0.H", "Extra Accu H 0"},
    {"AX1.H", "Extra Accu H 1"},    {"AC0.L", "Accu Low 0"},        {"AC1.L", "Accu Low 1"},
    {"AC0.M", "Accu Mid 0"},        {"AC1.M", "Accu Mid 1"},        {"ACC0", "Accu Full 0"},
    {"ACC1", "Accu Full 1"},        {"AX0", "Extra Accu 0"},        {"AX1", "Extra Accu 1"},
}};

struct HwLabel
{
  u16 address;
  std::string_view name;
  std::string_view description;
};

// Besides giving names, this list decides which registers count as known: KNOWN_HW_REGISTERS is
// filled from it, and the default branches of the register reads and writes log an error for an
// address missing here. Even plain storage such as the coefficients needs its entry for that
// reason.
constexpr std::array HW_LABELS = {
    HwLabel{0xFFA0, "COEF_A1_0", "COEF_A1_0"},
    HwLabel{0xFFA1, "COEF_A2_0", "COEF_A2_0"},
    HwLabel{0xFFA2, "COEF_A1_1", "COEF_A1_1"},
    HwLabel{0xFFA3, "COEF_A2_1", "COEF_A2_1"},
    HwLabel{0xFFA4, "COEF_A1_2", "COEF_A1_2"},
    HwLabel{0xFFA5, "COEF_A2_2", "COEF_A2_2"},
    HwLabel{0xFFA6, "COEF_A1_3", "COEF_A1_3"},
    HwLabel{0xFFA7, "COEF_A2_3", "COEF_A2_3"},
    HwLabel{0xFFA8, "COEF_A1_4", "COEF_A1_4"},
    HwLabel{0xFFA9, "COEF_A2_4", "COEF_A2_4"},
    HwLabel{0xFFAA, "COEF_A1_5", "COEF_A1_5"},
    HwLabel{0xFFAB, "COEF_A2_5", "COEF_A2_5"},
    HwLabel{0xFFAC, "COEF_A1_6", "COEF_A1_6"},
    HwLabel{0xFFAD, "COEF_A2_6", "COEF_A2_6"},
    HwLabel{0xFFAE, "COEF_A1_7", "COEF_A1_7"},
    HwLabel{0xFFAF, "COEF_A2_7", "COEF_A2_7"},
    HwLabel{0xFFC9, "DSCR", "DSP DMA Control Reg"},
    HwLabel{0xFFCB, "DSBL", "DSP DMA Block Length"},
    HwLabel{0xFFCD, "DSPA", "DSP DMA DMEM Address"},
    HwLabel{0xFFCE, "DSMAH", "DSP DMA Mem Address H"},
    HwLabel{0xFFCF, "DSMAL", "DSP DMA Mem Address L"},
    HwLabel{0xFFD1, "FORMAT", "Accelerator sample format"},
    HwLabel{0xFFD3, "ACDRAW", "Accelerator raw read/write from ARAM"},
    HwLabel{0xFFD4, "ACSAH", "Accelerator start address H"},
    HwLabel{0xFFD5, "ACSAL", "Accelerator start address L"},
    HwLabel{0xFFD6, "ACEAH", "Accelerator end address H"},
    HwLabel{0xFFD7, "ACEAL", "Accelerator end address L"},
    HwLabel{0xFFD8, "ACCAH", "Accelerator current address H"},
    HwLabel{0xFFD9, "ACCAL", "Accelerator current address L"},
    HwLabel{0xFFDA, "PRED_SCALE", "ADPCM predictor and scale"},
    HwLabel{0xFFDB, "YN1", "ADPCM output history Y[N - 1]"},
    HwLabel{0xFFDC, "YN2", "ADPCM output history Y[N - 2]"},
    HwLabel{0xFFDD, "ACDSAMP", "Accelerator processed sample read from ARAM or ACIN"},
    HwLabel{0xFFDE, "GAIN", "Gain"},
    HwLabel{0xFFDF, "ACIN", "Accelerator MMIO PCM input value"},
    HwLabel{0xFFEF, "AMDM", "ARAM DMA Request Mask"},
    HwLabel{0xFFFB, "DIRQ", "DSP IRQ Request"},
    HwLabel{0xFFFC, "DMBH", "DSP Mailbox H"},
    HwLabel{0xFFFD, "DMBL", "DSP Mailbox L"},
    HwLabel{0xFFFE, "CMBH", "CPU Mailbox H"},
    HwLabel{0xFFFF, "CMBL", "CPU Mailbox L"},
};

const HwLabel* FindHwLabel(u16 address)
{
  const auto label = std::ranges::find(HW_LABELS, address, &HwLabel::address);
  return label == HW_LABELS.end() ? nullptr : &*label;
}

bool SameName(std::string_view a, std::string_view b)
{
  // Names of different length compare unequal, so a prefix does not match. The casts are needed
  // because toupper is undefined for a negative char.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

template <size_t N>
const DSPOpcodeInfo* FindByName(const std::array<DSPOpcodeInfo, N>& table, std::string_view name)
{
  const auto row =
      std::ranges::find_if(table, [name](const auto& r) { return SameName(r.name, name); });
  return row == table.end() ? nullptr : &*row;
}

}  // namespace

// Entries are null until BuildOpcodeLookup has run. Afterwards each one points into the main table
// or at g_default_opcode.
constinit std::array<const DSPOpcodeInfo*, 0x10000> g_opcode_lookup{};

constinit const std::array<DSPOpcodeInfo, 230> g_main_opcode_table = BuildMainTable();
constinit const std::array<DSPOpcodeInfo, 25> g_ext_opcode_table = EXT_TABLE;
// Used for words that no row matches, with the whole word as its operand. It is kept apart from
// the main table, so that FindOpcodeInfo can still report a miss as null.
constinit const DSPOpcodeInfo g_default_opcode =
    Op("CW", 0x0000, 0x0000, 1, {{OPERAND_VALUE, 2, 0, 0, 0xFFFF}}, "");

void BuildOpcodeLookup()
{
  // The counter is wider than the word it tests: a u16 would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (u32 word = 0; word < g_opcode_lookup.size(); ++word)
  {
    const DSPOpcodeInfo* row = FindOpcodeInfo(u16(word));
    g_opcode_lookup[word] = row ? row : &g_default_opcode;
  }
}

// Walks the table row by row and gives the first match, or null for a word that is no instruction.
// Once built, g_opcode_lookup holds the same answers at the cost of one array access, with
// g_default_opcode in place of null.
const DSPOpcodeInfo* FindOpcodeInfo(u16 word)
{
  const auto row =
      std::ranges::find_if(g_main_opcode_table, [word](const auto& r) { return r.Matches(word); });
  return row == g_main_opcode_table.end() ? nullptr : &*row;
}

// Looks at the low byte alone. For main opcodes from 0x3000 to 0x3FFF, bit 7 is part of the
// opcode, so the caller has to clear it first: 0x3480 passed as it stands finds LS through 0x80,
// although its seven extension bits are zero.
const DSPOpcodeInfo* FindExtOpcodeInfo(u16 word)
{
  const auto row =
      std::ranges::find_if(g_ext_opcode_table, [word](const auto& r) { return r.Matches(word); });
  return row == g_ext_opcode_table.end() ? nullptr : &*row;
}

const DSPOpcodeInfo* FindOpcodeByName(std::string_view name)
{
  // The fallback is not a row of the main table, so its name needs a test of its own.
  if (SameName(name, g_default_opcode.name))
    return &g_default_opcode;
  return FindByName(g_main_opcode_table, name);
}

const DSPOpcodeInfo* FindExtOpcodeByName(std::string_view name)
{
  return FindByName(g_ext_opcode_table, name);
}

std::string_view RegisterName(int number)
{
  if (number < 0 || number >= REGISTER_NAME_COUNT)
    return "???";
  return REGISTER_NAMES[number].name;
}

int RegisterByName(std::string_view name)
{
  const auto entry = std::ranges::find_if(REGISTER_NAMES,
                                          [name](const auto& r) { return SameName(r.name, name); });
  return entry == REGISTER_NAMES.end() ? -1 : int(entry - REGISTER_NAMES.begin());
}

std::string HwRegisterLabel(u16 address)
{
  if (const HwLabel* label = FindHwLabel(address))
    return std::string(label->name);
  return fmt::format("0x{:04x}", address);
}

// Asked on every access to the registers, so it is a table rather than a search.
constexpr std::array<bool, 0x100> KNOWN_HW_REGISTERS = [] {
  std::array<bool, 0x100> known{};
  // Labels count only in the 0xFF00 page, as the index keeps just the low byte. With |=, a label
  // on another page that shares a low byte cannot clear a mark already set.
  for (const auto& label : HW_LABELS)
    known[label.address & 0xFF] |= (label.address & 0xFF00) == 0xFF00;
  return known;
}();

// The register page is answered from the table. Other addresses go to the slower search, which
// finds nothing with the present labels, since they lie from 0xFFA0 up.
bool IsKnownHwRegister(u16 address)
{
  if ((address & 0xFF00) == 0xFF00)
    return KNOWN_HW_REGISTERS[address & 0xFF];
  return FindHwLabel(address) != nullptr;
}

// Returns int rather than u16 because 0xFFFF is a real address, that of CMBL, and -1 has to differ
// from it.
int HwRegisterByName(std::string_view name)
{
  const auto label =
      std::ranges::find_if(HW_LABELS, [name](const auto& l) { return SameName(l.name, name); });
  return label == HW_LABELS.end() ? -1 : label->address;
}
}  // namespace DSP
