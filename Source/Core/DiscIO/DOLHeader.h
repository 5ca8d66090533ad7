// The header of a DOL, the form of executable that discs boot.

#pragma once

#include <array>
#include <span>
#include <string>

#include "Common/Swap.h"

namespace DiscIO
{
struct DOLHeader
{
  // The text sections come first in each column.
  static constexpr size_t TEXT_SECTIONS = 7;
  static constexpr size_t SECTIONS = 18;

  using Word = Common::BigEndian<u32>;
  using Column = std::array<Word, SECTIONS>;

  Column offsets;
  Column addresses;
  Column sizes;
  Word bss_address;
  Word bss_size;
  Word entry_point;
  std::array<Word, 7> unused;
};
static_assert(sizeof(DOLHeader) == 0x100 && offsetof(DOLHeader, entry_point) == 0xE0);

// What every reader of a DOL demands, from the boot to the module's generator: a whole header,
// sections that lie in the file behind it, and an entry point that is an instruction of a text
// section. Empty for a sound file, and else a phrase that follows the file's name, such as
// "has its entry point 0x80003104 outside its code".
std::string CheckDOL(std::span<const u8> dol);
}  // namespace DiscIO
