/*
 * Creates the device for a port and holds the helpers that devices share for replies and link
 * timing. CreateSIDevice maps a type to its class, while WritePollWords and WriteIDResponse fill
 * the transfer buffer and return the length that RunBuffer passes on. GetGBATransferTime touches
 * no state and only computes a duration.
 */
#include "Core/HW/SI/SIDevice.h"

#include "Common/Alert.h"
#include "Common/Swap.h"
#include "Core/HW/SI/Devices/ControllerVariants.h"
#include "Core/HW/SI/Devices/GBALink.h"
#include "Core/HW/SI/Devices/Keyboard.h"
#include "Core/HW/Triforce/Baseboard/SIBaseboard.h"

namespace SerialInterface
{
int ISIDevice::WritePollWords(TransferBuffer& buffer)
{
  u32 high = 0;
  u32 low = 0;
  // The result is ignored: if GetData writes nothing, the reply is eight zero bytes.
  GetData(high, low);
  Common::WriteBigEndian<u64>(buffer.data(), u64(high) << 32 | low);
  return sizeof(u64);
}

std::unique_ptr<ISIDevice> CreateSIDevice(Core::System& system, SIDeviceType type, int channel)
{
  switch (type)
  {
  case SIDeviceType::Controller:
    return std::make_unique<CSIDevice_GCController>(system, type, channel);
  case SIDeviceType::Keyboard:
    return std::make_unique<CSIDevice_Keyboard>(system, type, channel);
  case SIDeviceType::SteeringWheel:
    return std::make_unique<CSIDevice_GCSteeringWheel>(system, type, channel);
  case SIDeviceType::DanceMat:
    return std::make_unique<CSIDevice_RemappedPad>(system, type, channel);
  case SIDeviceType::Bongos:
    return std::make_unique<CSIDevice_Konga>(system, type, channel);
  case SIDeviceType::ArcadeBaseboard:
    return std::make_unique<CSIDevice_AMBaseboard>(system, type, channel);
  case SIDeviceType::AdapterController:
    return std::make_unique<CSIDevice_GCAdapter>(system, type, channel);
  case SIDeviceType::HandheldLink:
    return std::make_unique<CSIDevice_GBA>(system, type, channel);
  case SIDeviceType::EmulatedHandheld:
    ALERT_WARNING("Error: This build does not support emulated GBA controllers");
    [[fallthrough]];
  // The empty port keeps the requested type, so the manager sees the request as fulfilled. If it
  // reported None, each poll would create it anew and, for EmulatedHandheld, alert again.
  default:
    return std::make_unique<CSIDevice_Null>(system, type, channel);
  }
}

bool IsGCControllerDevice(SIDeviceType type)
{
  return type == SIDeviceType::Controller ||
         (type >= SIDeviceType::SteeringWheel && type <= SIDeviceType::AdapterController);
}

int WriteIDResponse(u32 id, TransferBuffer& buffer)
{
  // The lowest byte of the ID is dropped: 0x08200000 is sent as 08 20 00.
  buffer[0] = u8(id >> 24);
  buffer[1] = u8(id >> 16);
  buffer[2] = u8(id >> 8);
  return 3;
}

int GetGBATransferTime(u32 ticks_per_second, Request request)
{
  constexpr u64 HANDHELD_BITS_PER_SECOND = 250'000;
  constexpr u64 CONSOLE_BITS_PER_SECOND = 200'000;
  constexpr u64 STOP_BITS_NANOSECONDS = 20'500;

  // A request that matches no case below counts as one byte without a reply.
  u64 request_bits = 8;
  u64 reply_bits = 0;
  if (AsksForID(request))
  {
    reply_bits = 24;
  }
  else if (request == Request::HandheldRead)
  {
    reply_bits = 40;
  }
  else if (request == Request::HandheldWrite)
  {
    request_bits = 40;
    reply_bits = 8;
  }
  // Each direction has its own bit rate, and each term is rounded down separately. At 486,000,000
  // ticks per second, HandheldRead takes 77,760 + 19,440 + 9,963 = 107,163 ticks. The 64-bit
  // operands matter, since 40 * 486,000,000 no longer fits in 32 bits.
  return int(reply_bits * ticks_per_second / HANDHELD_BITS_PER_SECOND +
             request_bits * ticks_per_second / CONSOLE_BITS_PER_SECOND +
             STOP_BITS_NANOSECONDS * ticks_per_second / 1'000'000'000);
}
}  // namespace SerialInterface
