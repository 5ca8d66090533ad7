// The serial interface: the four controller ports. The video interface has them polled, and the
// guest can exchange requests and replies with one of them at a time through a buffer.

#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Core/HW/SI/SIDevice.h"

namespace CoreTiming
{
struct EventType;
}
namespace MMIO
{
class Mapping;
}

namespace SerialInterface
{
class SerialInterfaceManager
{
public:
  explicit SerialInterfaceManager(Core::System& system) : m_system(system) {}

  void Init();
  void Shutdown();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  void PollDevices();
  u32 GetPollLines() const { return m_poll.Lines(); }

  // Any thread. The next poll begins the change, and between two devices the guest sees the port
  // empty for a second.
  void RequestDevice(SIDeviceType type, int channel) { m_desired_types.at(channel) = type; }
  // Replaces the device of its channel at once.
  void InstallDevice(std::unique_ptr<ISIDevice> device);
  SIDeviceType GetDeviceType(int channel) const;
  // The event that calls OnEvent of whatever device the channel has by then.
  CoreTiming::EventType* GetChannelEvent(int channel) const { return m_channel_events.at(channel); }

private:
  struct Channel
  {
    static constexpr u32 ERROR_STATUS = 1u << 31;
    static constexpr u32 ERROR_LATCH = 1u << 30;

    void ClearRegisters() { output = input_high = input_low = 0; }

    u32 output = 0;
    u32 input_high = 0;
    u32 input_low = 0;
    std::unique_ptr<ISIDevice> device;
    bool recently_changed = false;
  };

  struct PollRegister : Register32
  {
    constexpr u32 Lines() const { return Bits<16, 10>(); }
    constexpr bool IsPolled(int channel) const { return (hex >> (7 - channel) & 1) != 0; }
  };

  struct ControlRegister : Register32
  {
    // Each interrupt's mask is the bit below it.
    static constexpr u32 INTERRUPTS = Mask<28, 1>() | Mask<31, 1>();
    static constexpr u32 WRITABLE = Mask<1, 2>() | Mask<8, 7>() | Mask<16, 7>() | INTERRUPTS >> 1;

    constexpr bool Started() const { return Bit<0>(); }
    constexpr void SetStarted(bool started) { SetBit<0>(started); }
    constexpr int GetChannel() const { return Bits<1, 2>(); }
    constexpr int ReplyLength() const { return Length(Bits<8, 7>()); }
    constexpr int RequestLength() const { return Length(Bits<16, 7>()); }
    constexpr void SetNewInputInterrupt(bool pending) { SetBit<28>(pending); }
    constexpr void SetError(bool error) { SetBit<29>(error); }
    constexpr void SetTransferInterrupt(bool pending) { SetBit<31>(pending); }
    constexpr bool HasUnmaskedInterrupt() const { return (hex & hex << 1 & INTERRUPTS) != 0; }

    static constexpr int Length(u32 field) { return field == 0 ? 128 : field; }
  };

  // Each channel has one byte, channel 0 the highest.
  struct StatusRegister : Register32
  {
    static constexpr u32 NEW_INPUT = 0x20;
    static constexpr u32 OUTPUT_PENDING = 0x10;
    static constexpr u32 NO_RESPONSE = 0x08;
    static constexpr u32 ERRORS = 0x0F;
    static constexpr u32 SEND_OUTPUT = 1u << 31;

    static constexpr u32 Of(int channel, u32 bits) { return bits << (24 - 8 * channel); }
    static constexpr u32 OfAll(u32 bits) { return bits * 0x0101'0101; }
  };

  template <int CHANNEL>
  static void OnChannelEvent(Core::System& system, u64 userdata, s64 cycles_late);

  void RegisterEvents();
  SIDeviceType ChooseDeviceType(int channel) const;
  void RegisterChannelMMIO(MMIO::Mapping* mmio, u32 base, int channel);
  template <typename T>
  void RegisterBufferMMIO(MMIO::Mapping* mmio, u32 base);

  void WriteControlRegister(u32 value);
  void WriteStatusRegister(u32 value);
  void RunTransfer(s64 cycles_late);
  void ChangeDeviceIfRequested(int channel);
  void PollDevice(int channel);
  void RefreshInterruptLine();

  CoreTiming::EventType* m_change_device_event = nullptr;
  CoreTiming::EventType* m_transfer_event = nullptr;
  std::array<CoreTiming::EventType*, NUM_PORTS> m_channel_events{};
  std::array<std::atomic<SIDeviceType>, NUM_PORTS> m_desired_types{};
  std::array<Channel, NUM_PORTS> m_channels;
  PollRegister m_poll;
  ControlRegister m_control;
  StatusRegister m_status;
  u32 m_clock_lock = 0;
  TransferBuffer m_buffer{};
  Core::System& m_system;
};
}  // namespace SerialInterface
