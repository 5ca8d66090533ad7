// A line-by-line disassembly of IRAM and IROM, with maps between addresses and lines, for
// debugging displays. It is rebuilt whenever code is loaded.

#pragma once

#include <optional>
#include <string>

#include "Common/CommonTypes.h"

namespace DSP
{
class DSPCoreState;
}

namespace DSP::Symbols
{
void ClearSymbols();
// Appends the disassembly of the instruction addresses [start, end).
void DisassembleRange(const DSPCoreState& state, u16 start, u32 end);

int LineCount();
std::optional<std::string> GetLine(int line);
std::optional<u16> LineToAddress(int line);
std::optional<int> AddressToLine(u16 address);
}  // namespace DSP::Symbols
