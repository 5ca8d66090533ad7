/*
 * Decodes code words through the opcode tables and appends one line of text per instruction.
 * Disassemble walks the code from word 0; DisassembleInstruction finds the main row and any
 * extension, and DisassembleParameters formats the operands of both. The settings choose between
 * numbers and names. Text is appended, so what was written before a failure stays in the caller's
 * string.
 */
#include "Core/DSP/DSPDisassembler.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Core/DSP/DSPTables.h"

namespace DSP
{
namespace
{
std::string Lower(std::string text)
{
  // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  std::ranges::transform(text, text.begin(),
                         [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}
}  // namespace

std::string DSPDisassembler::DisassembleParameters(const DSPOpcodeInfo& row, u16 word1,
                                                   u16 word2) const
{
  std::string text;
  for (int i = 0; i < row.param_count; ++i)
  {
    if (i > 0)
      text += ", ";
    const DSPOpcodeParam& param = row.params[i];
    const u16 value = param.Field(param.word_index ? word2 : word1);
    if (param.IsRegister())
    {
      const int number = param.RegisterNumber(value);
      text += m_settings.symbolic_registers ? fmt::format("${}", RegisterName(number))
                                            : fmt::format("${}", number);
      continue;
    }
    switch (param.kind)
    {
    case OPERAND_VALUE:
    case OPERAND_CODE_ADDRESS:
      text +=
          m_settings.symbolic_addresses ? HwRegisterLabel(value) : fmt::format("0x{:04x}", value);
      break;
    case OPERAND_IMMEDIATE:
      // A six-bit immediate is signed: shifting it to the top of an s16 and back copies its sign
      // bit down, so 0x3F prints as #-1 and 0x1F as #31.
      if (param.word_count == 2)
        text += fmt::format("#0x{:04x}", value);
      else if (param.mask == 0x003F)
        text += fmt::format("#{}", s16(value << 10) >> 10);
      else
        text += fmt::format("#0x{:02x}", value);
      break;
    case OPERAND_DATA_ADDRESS:
    {
      // An eight-bit address is sign-extended: 0x10 stays 0x0010, but 0xC9 becomes 0xFFC9, among
      // the hardware registers.
      const u16 address = param.mask == 0x00FF ? u16(s8(value)) : value;
      text += m_settings.symbolic_addresses ? fmt::format("@{}", HwRegisterLabel(address))
                                            : fmt::format("@0x{:04x}", address);
      break;
    }
    case OPERAND_ADDRESS_REGISTER:
      text += m_settings.symbolic_registers ? fmt::format("@${}", RegisterName(value))
                                            : fmt::format("@${}", value);
      break;
    default:
      LOG_ERROR(DSPLLE, "Unknown parameter type: {:x}", param.kind);
      break;
    }
  }
  return text;
}

bool DSPDisassembler::DisassembleInstruction(std::span<const u16> code, u16& pc,
                                             std::string& text) const
{
  // Dropping the top bit maps IROM addresses to the start of the code: 0x8010 reads word 0x10.
  const u32 index = pc & 0x7FFF;
  if (index >= code.size())
  {
    text += "; outside memory";
    return false;
  }

  const u16 word1 = code[index];
  const DSPOpcodeInfo* found = FindOpcodeInfo(word1);
  // An unmatched word still gets a row, so it prints and pc moves on; its zero mask brings the
  // note at the end of the line.
  const DSPOpcodeInfo& row = found ? *found : g_default_opcode;
  const DSPOpcodeInfo* extension = nullptr;
  // Rows of group 3 leave seven bits for the extension, those from 0x4000 up leave eight, and
  // lower rows have none. Zero bits mean no extension, so 0x3080 in a group 3 row looks none up.
  if ((row.opcode >> 12) == 3 && (word1 & 0x7F) != 0)
    extension = FindExtOpcodeInfo(word1 & 0x7F);
  else if (row.opcode >= 0x4000 && (word1 & 0xFF) != 0)
    extension = FindExtOpcodeInfo(word1);

  if (m_settings.show_address)
    text += fmt::format("{:04x} ", pc);

  u16 word2 = 0;
  if (row.size == 2)
  {
    // The second word would lie past the end. pc still moves by 2, but false ends the walk.
    if (index + 1 >= code.size())
    {
      if (m_settings.show_words)
        text += fmt::format("{:04x} ???? ", word1);
      text += "; Insufficient data for large immediate";
      pc += 2;
      return false;
    }
    word2 = code[index + 1];
    if (m_settings.show_words)
      text += fmt::format("{:04x} {:04x} ", word1, word2);
  }
  else if (m_settings.show_words)
  {
    text += fmt::format("{:04x}      ", word1);
  }

  std::string mnemonic(row.name);
  if (extension)
    mnemonic += fmt::format("{}{}", m_settings.extension_separator, extension->name);
  if (m_settings.lowercase_mnemonics)
    mnemonic = Lower(std::move(mnemonic));
  text += m_settings.tab_after_mnemonic ? fmt::format("{}\t", mnemonic)
                                        : fmt::format("{:<12}", mnemonic);

  if (row.param_count > 0)
    text += DisassembleParameters(row, word1, word2);
  if (extension)
  {
    if (row.param_count > 0)
      text += " ";
    text += ": ";
    // An extension's operands sit in the instruction's first word, so that word is passed for
    // both.
    if (extension->param_count > 0)
      text += DisassembleParameters(*extension, word1, word1);
  }
  if (row.opcode_mask == 0)
    text += "\t\t; *** UNKNOWN OPCODE ***";

  pc += extension ? extension->size : row.size;
  return true;
}

bool DSPDisassembler::Disassemble(std::span<const u16> code, std::string& text) const
{
  // pc has 16 bits: with 0x10000 words it would wrap to 0 before reaching the size, and the loop
  // would never end.
  if (code.size() > 0xFFFF)
  {
    text += "; code too large for 16-bit addressing\n";
    return false;
  }
  for (u16 pc = 0; pc < code.size();)
  {
    if (!DisassembleInstruction(code, pc, text))
      return false;
    text += "\n";
  }
  return true;
}
}  // namespace DSP
