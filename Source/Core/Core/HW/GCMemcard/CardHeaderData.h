// The identity of a memory card: the first bytes of its header block.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

// The console's own identity for one card slot, kept in its SRAM.
using CardFlashID = std::array<u8, 12>;

struct CardHeaderData
{
  bool operator==(const CardHeaderData& other) const;

  // The flash ID of the console that formatted the card, scrambled with the format time.
  std::array<u8, 12> serial{};
  Common::BigEndian<u64> format_time;
  Common::BigEndian<u32> sram_bias;
  Common::BigEndian<u32> sram_language;
  Common::BigEndian<u32> reserved;
  Common::BigEndian<u16> device_id;
  Common::BigEndian<u16> size_mbits;
  // 1 for Shift JIS, 0 for Windows-1252.
  Common::BigEndian<u16> encoding;
};
static_assert(sizeof(CardHeaderData) == 38);

CardHeaderData MakeCardHeaderData(const CardFlashID& flash_id, u16 size_mbits, bool shift_jis,
                                  u32 sram_bias, u32 sram_language, u64 format_time);
// Undoes the scrambling of the serial.
CardFlashID RecoverFlashID(const CardHeaderData& header);
