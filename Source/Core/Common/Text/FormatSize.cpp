/*
 * Divides a byte count by the largest fitting power of 1024.
 */
#include "Common/Text/FormatSize.h"

#include <iterator>

#include <fmt/format.h>

std::string FormatSize(u64 bytes, int decimals)
{
  constexpr const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t unit = 0;
  // The bound on unit keeps the shift at 60 or less.
  while (unit + 1 < std::size(UNITS) && bytes >= (u64{1} << (10 * (unit + 1))))
    ++unit;
  const double scaled = double(bytes) / double(u64{1} << (10 * unit));
  return fmt::format("{:.{}f} {}", scaled, decimals, UNITS[unit]);
}
