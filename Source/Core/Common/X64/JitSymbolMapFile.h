// The host's part in opening the symbol map.

#pragma once

#include <cstdio>
#include <string>

#include "Common/CommonTypes.h"

namespace JitSymbolMap
{
u32 GetProcessNumber();

// Creates or empties the file. Null on failure.
std::FILE* CreateMapFile(const std::string& path);
}  // namespace JitSymbolMap
