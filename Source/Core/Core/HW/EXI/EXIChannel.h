// One channel of the expansion bus: its five registers and the three devices it can select.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Core/HW/EXI/EXIDevice.h"
#include "Core/HW/GCMemcard/CardHeaderData.h"

namespace MMIO
{
class Mapping;
}

namespace ExpansionInterface
{
class CEXIChannel
{
public:
  static constexpr u32 NUM_DEVICES = 3;
  static constexpr u32 REGISTER_BLOCK_SIZE = 0x14;

  CEXIChannel(Core::System& system, u32 index, const CardHeaderData& card_header);

  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);
  void DoState(PointerWrap& p);

  // With `notify` the guest is told that something has been plugged in or pulled out.
  void AddDevice(std::unique_ptr<IEXIDevice> device, u32 device_number, bool notify);
  void AddDevice(EXIDeviceKind kind, u32 device_number);
  // Null unless exactly one of the three chip-select bits is set.
  IEXIDevice* GetDevice(u32 chip_select) const;

  // Latches the devices' interrupt lines on the way.
  bool IsCausingInterrupt();
  void SetEXIINT(bool pending) { m_status.SetDeviceInterrupt(pending); }
  void SignalTransferComplete();

private:
  struct Status : Register32
  {
    // Each interrupt's mask is the bit below it.
    static constexpr u32 DEVICE_INTERRUPT = Mask<1, 1>();
    static constexpr u32 TRANSFER_INTERRUPT = Mask<3, 1>();
    static constexpr u32 CLOCK_RATE = Mask<4, 3>();
    static constexpr u32 CHIP_SELECT = Mask<7, 3>();
    static constexpr u32 INSERTION_INTERRUPT = Mask<11, 1>();
    static constexpr u32 ROM_DISABLE = Mask<13, 1>();
    static constexpr u32 INTERRUPTS = DEVICE_INTERRUPT | TRANSFER_INTERRUPT | INSERTION_INTERRUPT;

    constexpr bool HasUnmaskedInterrupt() const { return (hex & (hex << 1) & INTERRUPTS) != 0; }
    constexpr u32 ChipSelect() const { return Bits<7, 3>(); }
    constexpr void SetChipSelect(u32 chip_select) { SetBits<7, 3>(chip_select); }
    constexpr void SetDeviceInterrupt(bool pending) { SetBit<1>(pending); }
    constexpr void SetDevicePresent(bool present) { SetBit<12>(present); }
  };

  enum class Direction
  {
    Read,
    Write,
    ReadWrite,
  };

  struct Control : Register32
  {
    constexpr bool Started() const { return Bit<0>(); }
    constexpr void SetStarted(bool started) { SetBit<0>(started); }
    constexpr bool UsesDMA() const { return Bit<1>(); }
    constexpr Direction GetDirection() const { return Direction(Bits<2, 2>()); }
    constexpr u32 ImmediateBytes() const { return Bits<4, 2>() + 1; }
  };

  // The third channel has no card slot, so it can sense nothing being plugged in.
  bool HasCardSlot() const { return m_index < 2; }

  u32 ReadStatus();
  void WriteStatus(u32 value);
  void WriteControl(u32 value);
  void TransferByDMA(IEXIDevice& device);
  void TransferImmediately(IEXIDevice& device);
  void DoDeviceState(PointerWrap& p, u32 device_number);
  void ReinsertFolderCard(u32 device_number);

  Core::System& m_system;
  Status m_status;
  u32 m_dma_address = 0;
  u32 m_dma_length = 0;
  Control m_control;
  u32 m_immediate_data = 0;
  const u32 m_index;
  // Every memory card of this channel is built from it.
  CardHeaderData m_card_header;
  std::array<std::unique_ptr<IEXIDevice>, NUM_DEVICES> m_devices;
};
}  // namespace ExpansionInterface
