// Finds out where a guest function ends and whom it calls.

#pragma once

#include "Common/CommonTypes.h"

namespace Common
{
struct Symbol;
}
namespace Core
{
class CPUThreadGuard;
}

namespace BlockAnalysis
{
// Walks to the return that closes the function, or for `max_size` bytes if that is not 0, and fills
// in the symbol. False when it meets something that is not code; the symbol is then partly filled.
bool ScanFunction(const Core::CPUThreadGuard& guard, u32 start, Common::Symbol& symbol,
                  u32 max_size = 0);
}  // namespace BlockAnalysis
