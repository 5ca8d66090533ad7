// The header of a DOL, the form of executable that discs boot.

#pragma once

#include <array>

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
}  // namespace DiscIO
