// The Wii's block between the PowerPC and the I/O processor: the message registers and their
// interrupts, the general-purpose lines and the devices' reset lines.

#pragma once

#include "Common/CommonTypes.h"

class PointerWrap;
namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}
namespace MMIO
{
class Mapping;
}

namespace IOS
{
enum GPIOLine : u32
{
  GPIO_DISABLE_SPIN_UP = 0x10,
  GPIO_DISC_PRESENT = 0x80,
  GPIO_SENSOR_BAR = 0x100,
  GPIO_EJECT = 0x200,
};

class WiiIPC
{
public:
  explicit WiiIPC(Core::System& system) : m_system(system) {}
  WiiIPC(const WiiIPC&) = delete;
  WiiIPC& operator=(const WiiIPC&) = delete;

  void Init();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  // The kernel's side. It delivers an acknowledgement or a reply only while the block is ready.
  bool IsReady() const;
  void GenerateAck(u32 request_address);
  void GenerateReply(u32 reply_address);
  void ClearX1();

  u32 GetGPIOOutput() const { return m_gpio_output; }

private:
  enum ControlBit : u8
  {
    X1_REQUEST = 0x01,
    X2 = 0x02,
    Y1_REPLY = 0x04,
    Y2_ACKNOWLEDGE = 0x08,
    IX1 = 0x10,
    IX2 = 0x20,
    IY1 = 0x40,
    IY2 = 0x80,
  };

  void ResetState();
  void RegisterGPIO(MMIO::Mapping* mmio, u32 address, u32 owned_lines);
  bool HasAll(u8 control_bits) const { return (m_control & control_bits) == control_bits; }
  void SetControlBit(ControlBit bit, bool value);
  u32 ReadControl() const;
  void WriteControl(u32 value);
  void WriteInterruptMask(u32 value);
  void WriteGPIOOutput(u32 value, u32 owned_lines);
  void WriteResets(u32 value);
  void ScheduleInterruptUpdate(s64 ticks);
  void UpdateInterrupts();

  u32 m_ppc_message = 0;
  u32 m_arm_message = 0;
  u8 m_control = 0;
  u32 m_ppc_interrupt_flags = 0;
  u32 m_ppc_interrupt_mask = 0;
  u32 m_arm_interrupt_flags = 0;
  u32 m_arm_interrupt_mask = 0;
  u32 m_gpio_direction = 0;
  u32 m_gpio_output = 0;
  // A clear bit holds its device in reset.
  u32 m_resets = 0;

  CoreTiming::EventType* m_interrupt_event = nullptr;
  Core::System& m_system;
};
}  // namespace IOS
