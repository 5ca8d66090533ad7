/*
 * Turns a device kind and a channel number into a device object. CreateEXIDevice reads the channel
 * as a slot, lets Construct pick the class, then stamps the requested kind on the result, so
 * GetKind tells what was asked for even when the object is a plain empty slot. The result is never
 * null: kinds without a case, and memory cards outside the two card slots, give an IEXIDevice.
 */
#include "Common/Assert.h"
#include "Core/HW/EXI/Devices/AD16.h"
#include "Core/HW/EXI/Devices/CartridgePort.h"
#include "Core/HW/EXI/Devices/Dummy.h"
#include "Core/HW/EXI/Devices/Ethernet.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/EXI/Devices/MemoryCard.h"
#include "Core/HW/EXI/Devices/Microphone.h"
#include "Core/HW/EXI/Devices/Modem.h"
#include "Core/HW/EXI/Devices/USBGecko.h"
#include "Core/HW/EXI/EXIDevice.h"
#include "Core/HW/EXI/EXINames.h"
#include "Core/HW/Triforce/Baseboard/EXIBaseboard.h"

namespace ExpansionInterface
{
namespace
{
// The memory-card slots have the numbers of their channels.
std::unique_ptr<IEXIDevice> Construct(Core::System& system, EXIDeviceKind kind, SlotId slot,
                                      const CardHeaderData& card_header)
{
  switch (kind)
  {
  case EXIDeviceKind::Dummy:
    return std::make_unique<CEXIDummy>(system, "Dummy");
  case EXIDeviceKind::MaskROM:
    return std::make_unique<CEXIIPL>(system);
  case EXIDeviceKind::AD16:
    return std::make_unique<CEXIAD16>(system);
  case EXIDeviceKind::TriforceBaseboard:
    return std::make_unique<CEXIBaseboard>(system);
  case EXIDeviceKind::Microphone:
    return std::make_unique<CEXIMic>(system, int(slot));
  case EXIDeviceKind::USBGecko:
    return std::make_unique<CEXIGecko>(system);
  case EXIDeviceKind::BroadbandTAP:
    return std::make_unique<CEXIETHERNET>(system, BBAMode::TAP);
  case EXIDeviceKind::BroadbandXLink:
    return std::make_unique<CEXIETHERNET>(system, BBAMode::XLink);
  case EXIDeviceKind::BroadbandTapServer:
    return std::make_unique<CEXIETHERNET>(system, BBAMode::TAPServer);
  case EXIDeviceKind::BroadbandBuiltIn:
    return std::make_unique<CEXIETHERNET>(system, BBAMode::BuiltIn);
  case EXIDeviceKind::BroadbandIPC:
    return std::make_unique<CEXIETHERNET>(system, BBAMode::IPC);
  case EXIDeviceKind::ModemTapServer:
    return std::make_unique<CEXIModem>(system);
  case EXIDeviceKind::AdvanceGamePort:
    return std::make_unique<CEXIAgp>(system, slot);
  case EXIDeviceKind::MemoryCard:
  case EXIDeviceKind::GCIFolder:
    ASSERT_MSG(EXI, IsMemcardSlot(slot), "Trying to create invalid memory card in {}.", slot);
    // Execution may go on after the assertion, so a card asked for on channel 2, which is
    // SerialPort1, becomes an empty slot.
    if (!IsMemcardSlot(slot))
      return std::make_unique<IEXIDevice>(system);
    // The flag is all that tells the two card kinds apart here.
    return std::make_unique<CEXIMemoryCard>(system, slot, kind == EXIDeviceKind::GCIFolder,
                                            card_header);
  default:
    return std::make_unique<IEXIDevice>(system);
  }
}
}  // namespace

std::unique_ptr<IEXIDevice> CreateEXIDevice(Core::System& system, EXIDeviceKind kind, u32 channel,
                                            const CardHeaderData& card_header)
{
  std::unique_ptr<IEXIDevice> device = Construct(system, kind, SlotId(channel), card_header);
  // Construct cannot set this itself: m_kind is private, and CreateEXIDevice is the friend that
  // may write it.
  device->m_kind = kind;
  return device;
}
}  // namespace ExpansionInterface
