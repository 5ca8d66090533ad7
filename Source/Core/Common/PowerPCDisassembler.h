// Turns the console's instruction words into text. Many instructions appear under their simplified
// mnemonics, and paired-single arithmetic as a small formula.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

namespace PowerPCDisassembler
{
struct Disassembly
{
  std::string mnemonic;
  std::string operands;
};

// A word that is no valid encoding gives "(ill)".
Disassembly Disassemble(u32 word, u32 address);

// The mnemonic, a tab and the operands.
std::string DisassembleInstruction(u32 word, u32 address, bool in_host_order = true);
}  // namespace PowerPCDisassembler
