// Byte counts as people read them.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

// In the largest binary unit that fits the count, as "1.50 KiB".
std::string FormatSize(u64 bytes, int decimals);
