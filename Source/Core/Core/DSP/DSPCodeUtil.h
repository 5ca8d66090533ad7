// Dumps of DSP programs: each newly loaded program and its disassembly go to the dump folder.

#pragma once

#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace DSP
{
// The bytes are in guest order. Writes DSP_UC_<hash>.bin and, when they disassemble, .txt.
bool DumpUcode(const std::string& folder, std::span<const u8> bytes, u32 hash);
}  // namespace DSP
