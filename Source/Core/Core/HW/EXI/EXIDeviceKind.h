// The slots of the expansion bus and what can sit in them. The numbers are stored in settings files
// and states.

#pragma once

namespace ExpansionInterface
{
enum class SlotId
{
  A,
  B,
  SerialPort1,
  SerialPort2,
};

constexpr bool IsMemcardSlot(SlotId slot)
{
  return slot == SlotId::A || slot == SlotId::B;
}

enum class EXIDeviceKind
{
  Dummy,
  MemoryCard,
  MaskROM,
  AD16,
  Microphone,
  BroadbandTAP,
  TriforceBaseboard,
  USBGecko,
  GCIFolder,
  AdvanceGamePort,
  BroadbandXLink,
  BroadbandTapServer,
  BroadbandBuiltIn,
  ModemTapServer,
  BroadbandIPC,
  None = 0xFF,
};
}  // namespace ExpansionInterface
