/*
 * Checks a DOL's header against the bytes given, stopping at the first fault. Sections are judged
 * in order, and the entry point only after them.
 */
#include "DiscIO/DOLHeader.h"

#include <cstring>

#include <fmt/format.h>

namespace DiscIO
{
namespace
{
constexpr u32 INSTRUCTION_SIZE = 4;

bool HoldsInstruction(const DOLHeader& header, size_t section, u32 address)
{
  // An address below the section wraps to a huge offset and fails the size test: 0x800030FC
  // against a start of 0x80003100 gives 0xFFFFFFFC.
  const u32 offset = address - header.addresses[section];
  return offset < header.sizes[section] && header.sizes[section] - offset >= INSTRUCTION_SIZE &&
         offset % INSTRUCTION_SIZE == 0;
}
}  // namespace

std::string CheckDOL(std::span<const u8> dol)
{
  DOLHeader header;
  if (dol.size() < sizeof(header))
    return "is shorter than a DOL header";
  std::memcpy(&header, dol.data(), sizeof(header));

  bool has_entry_point = false;
  for (size_t i = 0; i < DOLHeader::SECTIONS; ++i)
  {
    const u32 offset = header.offsets[i], size = header.sizes[i];
    if (size == 0)
      continue;
    // Widened to 64 bits because 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass.
    if (offset < sizeof(header) || u64{offset} + size > dol.size())
      return fmt::format("has section {} beyond its end", i);
    has_entry_point |=
        i < DOLHeader::TEXT_SECTIONS && HoldsInstruction(header, i, header.entry_point);
  }
  if (!has_entry_point)
    return fmt::format("has its entry point {:#010x} outside its code", header.entry_point.Get());
  return {};
}
}  // namespace DiscIO
