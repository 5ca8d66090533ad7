// Turns DSP code words into text, in the form that our DSP assembler reads back.

#pragma once

#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace DSP
{
struct DSPOpcodeInfo;

struct DisassemblerSettings
{
  // A tab follows the mnemonic instead of padding it to 12 columns.
  bool tab_after_mnemonic = false;
  bool show_words = false;
  bool show_address = false;
  bool unused = false;
  bool symbolic_addresses = false;
  bool symbolic_registers = false;
  char extension_separator = '\'';
  bool lowercase_mnemonics = false;
  u16 start_pc = 0;
};

class DSPDisassembler
{
public:
  explicit DSPDisassembler(const DisassemblerSettings& settings) : m_settings(settings) {}

  // IROM addresses index the code from its start. Advances pc past the instruction.
  bool DisassembleInstruction(std::span<const u16> code, u16& pc, std::string& text) const;
  bool Disassemble(std::span<const u16> code, std::string& text) const;
  std::string DisassembleParameters(const DSPOpcodeInfo& row, u16 word1, u16 word2) const;

private:
  DisassemblerSettings m_settings;
};
}  // namespace DSP
