/*
 * Scrambles a console's flash ID into the serial of a card header and gets it back. Making the
 * header adds one key byte to each ID byte and recovering subtracts it, so both need the same
 * format time, which the header carries along.
 */
#include "Core/HW/GCMemcard/CardHeaderData.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
// What is added to each byte of the flash ID: every other step of the C standard's example
// generator, seeded with the format time.
std::array<u8, 12> SerialKey(u64 format_time)
{
  const auto step = [](u64 state) { return (state * 1103515245 + 12345) >> 16; };

  std::array<u8, 12> key;
  u64 state = format_time;
  for (u8& byte : key)
  {
    // A format time of 1 gives (1103515245 + 12345) >> 16 = 16838, whose low byte 198 becomes the
    // first key byte.
    state = step(state);
    byte = u8(state);
    state = step(state) & 0x7FFF;
  }
  return key;
}
}  // namespace

bool CardHeaderData::operator==(const CardHeaderData& other) const
{
  return std::memcmp(this, &other, sizeof(CardHeaderData)) == 0;
}

CardHeaderData MakeCardHeaderData(const CardFlashID& flash_id, u16 size_mbits, bool shift_jis,
                                  u32 sram_bias, u32 sram_language, u64 format_time)
{
  CardHeaderData header;
  // Sums wrap at 256: ID byte 200 plus key byte 100 is stored as 44, and 44 - 100 wraps back to
  // 200.
  std::ranges::transform(flash_id, SerialKey(format_time), header.serial.begin(), std::plus<u8>());
  header.format_time = format_time;
  header.sram_bias = sram_bias;
  header.sram_language = sram_language;
  header.size_mbits = size_mbits;
  header.encoding = shift_jis;
  return header;
}

CardFlashID RecoverFlashID(const CardHeaderData& header)
{
  CardFlashID flash_id;
  std::ranges::transform(header.serial, SerialKey(header.format_time), flash_id.begin(),
                         std::minus<u8>());
  return flash_id;
}
