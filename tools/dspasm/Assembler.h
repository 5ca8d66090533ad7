// Our DSP assembler. It reads the text that the DSP disassembler writes, with labels and a few
// directives, and shares the instruction tables with the DSP's emulation.
//
//   label:                 a name for the next word's address
//   .org ADDRESS           where the following words go
//   .word V, V, ...        plain words
//   .equ NAME, VALUE       a name for a value
//   MNEMONIC'EXT a, b : c  an instruction, its extension, and the extension's operands
//
// Operands: $REG or $N registers, @$ARn memory through an address register, @ADDRESS data memory,
// #VALUE immediates, and plain values or labels for code addresses. Values are numbers, labels,
// hardware register names, or sums and differences of them. A semicolon starts a comment.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace DSPAssembler
{
struct Program
{
  // The address of the first word.
  u16 base = 0;
  std::vector<u16> words;
};

struct Error
{
  int line;
  std::string message;
};

// Either the program or the first error.
struct Result
{
  std::optional<Program> program;
  std::optional<Error> error;
};

Result Assemble(std::string_view source);
}  // namespace DSPAssembler
