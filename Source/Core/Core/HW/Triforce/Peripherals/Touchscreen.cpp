/*
 * Queues one ten-byte report at each Update, after dropping whatever the game sent.
 */
#include "Core/HW/Triforce/Peripherals/Touchscreen.h"

#include <array>
#include <numeric>

#include "Common/Logging/Log.h"
#include "Core/HW/Controllers/Controllers.h"

namespace
{
constexpr u8 CHECK_SEED = 0xAA;

// A coordinate of 12 bits from the stick's 8.
u16 ScaleCoordinate(u8 value)
{
  // An odd value fills the low four bits, so 0xFF reaches 0xFFF, while 0x80 gives 0x800.
  return u16(value << 4 | (value & 1 ? 0x000F : 0));
}
}  // namespace

void Touchscreen::Update()
{
  if (const size_t count = GetReceived().size())
  {
    LOG_WARNING(SI_AMBB, "Unexpected write of {} bytes to touchscreen.", count);
    ConsumeReceived(count);
  }

  const GCPadStatus pad = Pad::GetStatus(0);
  const u16 x = ScaleCoordinate(pad.substickX);
  const u16 y = ScaleCoordinate(pad.substickY);
  std::array<u8, 10> report = {
      0x55, 0x54, 0xFF, u8(x), u8(x >> 8), u8(y), u8(y >> 8), pad.triggerRight, 0x00, 0x00};
  // Keeps the low 8 bits of the sum: with both axes at 0x80 and the trigger at 0 it is 0x262, so
  // 0x62 is sent.
  report[9] = u8(std::accumulate(report.begin(), report.end() - 1, u32(CHECK_SEED)));
  SendData(report);
}
