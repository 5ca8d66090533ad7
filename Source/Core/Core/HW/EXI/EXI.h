// The expansion interface: three serial channels for memory cards, the boot ROM chip and the
// adapters of the two serial ports. It also keeps the SRAM in its file between runs.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"
#include "Core/CoreTiming.h"
#include "Core/HW/EXI/EXIDeviceKind.h"

class PointerWrap;
struct SRAM;

namespace MMIO
{
class Mapping;
}

namespace ExpansionInterface
{
class CEXIChannel;
class IEXIDevice;

constexpr u32 NUM_CHANNELS = 3;

struct BusAddress
{
  u32 channel = 0;
  u32 device_number = 0;
};

BusAddress AddressOfSlot(SlotId slot);

class ExpansionInterfaceManager
{
public:
  explicit ExpansionInterfaceManager(Core::System& system);
  ~ExpansionInterfaceManager();

  // An SRAM image that is given here is not written to the player's file at shutdown.
  void Init(const SRAM* override_sram);
  void Shutdown();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  void UpdateInterrupts();
  void ScheduleUpdateInterrupts(CoreTiming::FromThread from, s64 ticks);
  // The guest sees the slot empty for one second, and then the new device.
  void ScheduleDeviceChange(u32 channel, u32 device_number, EXIDeviceKind kind,
                            CoreTiming::FromThread from);

  CEXIChannel& ChannelAt(u32 index) const { return *m_channels[index]; }
  IEXIDevice& DeviceInSlot(SlotId slot) const;

private:
  static void OnChangeDeviceEvent(Core::System& system, u64 userdata, s64);

  void CreateChannels();
  EXIDeviceKind ChooseCardDevice(SlotId slot) const;
  void Insert(SlotId slot, EXIDeviceKind kind);

  Core::System& m_system;
  std::array<std::unique_ptr<CEXIChannel>, NUM_CHANNELS> m_channels;
  CoreTiming::EventType* m_change_device_event = nullptr;
  CoreTiming::EventType* m_update_interrupts_event = nullptr;
  bool m_sram_overridden = false;
};
}  // namespace ExpansionInterface
