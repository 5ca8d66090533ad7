// Our DSP assembler. It reads the text that the DSP disassembler writes, with labels and a few
// directives, and shares the instruction tables with the DSP's emulation. docs/dsp-programs.md
// describes the language.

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
