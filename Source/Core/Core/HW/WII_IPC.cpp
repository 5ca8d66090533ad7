/*
 * Passes requests and replies between the guest's PowerPC and the emulated kernel. The guest
 * stores a message address and then sets X1 in the control register, which hands the address to
 * the kernel; the kernel answers through GenerateAck and GenerateReply. Both sides work on one
 * control byte and one set of interrupt flags, and a CoreTiming event turns these into the
 * processor's interrupt line. Init must therefore register that event before a handler can
 * schedule it. Writes to the general-purpose and reset lines act on the disc drive.
 */
#include "Core/HW/WII_IPC.h"

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Register.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS
{
namespace
{
enum RegisterOffset : u32
{
  PPC_MESSAGE = 0x000,
  PPC_CONTROL = 0x004,
  ARM_MESSAGE = 0x008,
  PPC_INTERRUPT_FLAGS = 0x030,
  PPC_INTERRUPT_MASK = 0x034,
  PPC_GPIO = 0x0C0,
  ARM_GPIO = 0x0E0,
  RESETS = 0x194,
};

enum GPIORegisterOffset : u32
{
  GPIO_OUTPUT = 0x0,
  GPIO_DIRECTION = 0x4,
  GPIO_INPUT = 0x8,
};

// Registers that guests touch and that have no effect here.
constexpr u32 WRITE_ONLY_STUBS[] = {0x018, 0x024};
constexpr u32 ALL_ONES_STUB = 0x064;
constexpr u32 ZERO_STUBS[] = {0x180, 0x1CC, 0x1D0};

constexpr u32 INTERRUPT_TO_PPC = 0x4000'0000;
constexpr u32 INTERRUPT_TO_ARM = 0x8000'0000;
// In CoreTiming ticks. The kernel's answers reach the guest after this delay, while updates caused
// by guest writes are scheduled with none.
constexpr s64 INTERRUPT_DELAY = 1200;

// Lines written through the PowerPC's registers; the ARM's registers take the complement, so no
// line has two owners. GPIO_EJECT (0x200) is in this mask and GPIO_DISABLE_SPIN_UP (0x10) is not.
constexpr u32 PPC_GPIO_LINES = 0xC3A0;
constexpr u32 INITIAL_GPIO_DIRECTION = 0xFF'DF3F;

constexpr u32 NOTHING_IN_RESET = 0xFFFF'FFFF;
constexpr u32 RESET_DISC_DRIVE = 0x400;

// The control bits in the order in which the PowerPC sees them.
struct PPCControl : Register32
{
  constexpr bool X1() const { return Bit<0>(); }
  constexpr bool Y2() const { return Bit<1>(); }
  constexpr bool Y1() const { return Bit<2>(); }
  constexpr bool X2() const { return Bit<3>(); }
  constexpr bool IY1() const { return Bit<4>(); }
  constexpr bool IY2() const { return Bit<5>(); }
};

// Takes the masked bits from the new value and the rest from the old: Merge(0x300, 0x080, 0x180)
// is 0x200 | 0x080 = 0x280.
u32 Merge(u32 old_value, u32 new_value, u32 mask)
{
  return (old_value & ~mask) | (new_value & mask);
}
}  // namespace

void WiiIPC::Init()
{
  ResetState();
  m_interrupt_event =
      m_system.GetCoreTiming().RegisterEvent("IPCInterrupt", [](Core::System& system, u64, s64) {
        system.GetWiiIPC().UpdateInterrupts();
      });
}

// Leaves the registered event alone, so it can also run in the middle of emulation, as
// WriteInterruptMask does.
void WiiIPC::ResetState()
{
  m_ppc_message = 0;
  m_arm_message = 0;
  m_control = 0;
  m_ppc_interrupt_flags = 0;
  m_ppc_interrupt_mask = INTERRUPT_TO_PPC;
  m_arm_interrupt_flags = 0;
  m_arm_interrupt_mask = 0;
  m_gpio_direction = INITIAL_GPIO_DIRECTION;
  m_gpio_output = 0;
  m_resets = NOTHING_IN_RESET;
}

void WiiIPC::DoState(PointerWrap& p)
{
  // The order is the save-state format. The event pointer is left out, since it belongs to the
  // running process.
  p.Do(m_ppc_message, m_arm_message, m_control, m_ppc_interrupt_flags, m_ppc_interrupt_mask,
       m_arm_interrupt_flags, m_arm_interrupt_mask, m_gpio_direction, m_gpio_output, m_resets);
}

// The handlers keep pointers to this object and its members, so it must stay in place for as long
// as the mapping is used.
void WiiIPC::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  mmio->SetHandlers(base + PPC_MESSAGE, MMIO::InvalidRead<u32>(),
                    MMIO::DirectWrite(&m_ppc_message));
  mmio->SetHandlers(base + PPC_CONTROL, MMIO::OnRead<u32>([this] { return ReadControl(); }),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteControl(value); }));
  mmio->SetHandlers(base + ARM_MESSAGE, MMIO::DirectRead(&m_arm_message),
                    MMIO::InvalidWrite<u32>());
  mmio->SetHandlers(base + PPC_INTERRUPT_FLAGS, MMIO::InvalidRead<u32>(),
                    MMIO::OnWrite<u32>([this](u32 value) {
                      // Writing a one clears that flag: 0xC0000000 with 0x40000000 written leaves
                      // 0x80000000. The update scheduled next raises the flag again if an enabled
                      // Y1 or Y2 is still set.
                      m_ppc_interrupt_flags &= ~value;
                      ScheduleInterruptUpdate(0);
                    }));
  mmio->SetHandlers(base + PPC_INTERRUPT_MASK, MMIO::InvalidRead<u32>(),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteInterruptMask(value); }));

  RegisterGPIO(mmio, base + PPC_GPIO, PPC_GPIO_LINES);
  RegisterGPIO(mmio, base + ARM_GPIO, ~PPC_GPIO_LINES);
  mmio->SetHandlers(base + RESETS, MMIO::DirectRead(&m_resets),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteResets(value); }));

  for (const u32 offset : WRITE_ONLY_STUBS)
    mmio->SetHandlers(base + offset, MMIO::InvalidRead<u32>(), MMIO::Nop<u32>());
  for (const u32 offset : ZERO_STUBS)
    mmio->SetHandlers(base + offset, MMIO::Constant<u32>(0), MMIO::Nop<u32>());
  mmio->SetHandlers(base + ALL_ONES_STUB, MMIO::Constant<u32>(MMIO::ALL_BITS),
                    MMIO::InvalidWrite<u32>());
}

// Each processor sees every line, and drives only its own.
void WiiIPC::RegisterGPIO(MMIO::Mapping* mmio, u32 address, u32 owned_lines)
{
  mmio->SetHandlers(
      address + GPIO_OUTPUT, MMIO::DirectRead(&m_gpio_output),
      MMIO::OnWrite<u32>([this, owned_lines](u32 value) { WriteGPIOOutput(value, owned_lines); }));
  mmio->SetHandlers(address + GPIO_DIRECTION, MMIO::DirectRead(&m_gpio_direction),
                    MMIO::OnWrite<u32>([this, owned_lines](u32 value) {
                      m_gpio_direction = Merge(m_gpio_direction, value, owned_lines);
                    }));
  mmio->SetHandlers(address + GPIO_INPUT, MMIO::OnRead<u32>([this] {
                      return m_system.GetDVDInterface().IsDiscInside() ? u32{GPIO_DISC_PRESENT} : 0;
                    }),
                    MMIO::Nop<u32>());
}

u32 WiiIPC::ReadControl() const
{
  PPCControl control;
  u32 position = 0;
  // The list follows PPCControl's bit order, which differs from ControlBit's, so its order
  // matters. A stored 0x44 (Y1_REPLY and IY1) lands on positions 2 and 4 and reads as 0x14.
  for (const ControlBit bit : {X1_REQUEST, Y2_ACKNOWLEDGE, Y1_REPLY, X2, IY1, IY2})
    control.SetBitsAt(position++, 1, HasAll(bit));
  return control.hex;
}

void WiiIPC::WriteControl(u32 value)
{
  const PPCControl written{value};
  // These four bits follow the written value, zeros included, so a write that omits an enable
  // turns it off. Y1 and Y2 below are instead cleared by writing a one, and a zero leaves them
  // pending.
  SetControlBit(X1_REQUEST, written.X1());
  SetControlBit(X2, written.X2());
  SetControlBit(IY1, written.IY1());
  SetControlBit(IY2, written.IY2());
  if (written.Y1())
    SetControlBit(Y1_REPLY, false);
  if (written.Y2())
    SetControlBit(Y2_ACKNOWLEDGE, false);

  // Acknowledging a signal whose interrupt is enabled raises that interrupt once more.
  if ((written.Y1() && written.IY1()) || (written.Y2() && written.IY2()))
    m_ppc_interrupt_flags |= INTERRUPT_TO_PPC;
  ScheduleInterruptUpdate(0);

  if (HLE::EmulationKernel* ios = m_system.GetIOS())
  {
    // The address is taken from the message register at this moment, so the guest must store it
    // before it sets X1.
    if (written.X1())
      ios->ScheduleIPCRequest(m_ppc_message);
    // Runs on each control write, because clearing Y1 or Y2 above can be what the next queued
    // answer was waiting for.
    ios->ProcessIPCQueues();
  }
}

// Enabling the interrupt is a guest's first step, and starts the block afresh.
void WiiIPC::WriteInterruptMask(u32 value)
{
  m_ppc_interrupt_mask = value;
  if (value & INTERRUPT_TO_PPC)
  {
    LOG_INFO(WII_IPC, "Resetting ...");
    // Also replaces the mask just stored with INTERRUPT_TO_PPC alone: a written 0xC0000000 ends as
    // 0x40000000. Pending messages and the general-purpose outputs are lost too.
    ResetState();
  }
  ScheduleInterruptUpdate(0);
}

void WiiIPC::WriteGPIOOutput(u32 value, u32 owned_lines)
{
  m_gpio_output = Merge(m_gpio_output, value, owned_lines);
  // Tests the merged level, not a change, so a write from either processor while the line is high
  // asks for an eject.
  if (!(m_gpio_output & GPIO_EJECT))
    return;

  LOG_INFO(WII_IPC, "Ejecting disc due to GPIO write");
  m_system.GetDVDInterface().EjectDisc(Core::CPUThreadGuard(m_system), DVD::EjectCause::Software);
}

void WiiIPC::WriteResets(u32 value)
{
  // True only when the bit goes from set to clear: 0xFFFFFFFF to 0xFFFFFBFF resets the drive, and
  // writing 0xFFFFFBFF again does not.
  const bool drive_enters_reset = m_resets & ~value & RESET_DISC_DRIVE;
  m_resets = value;
  if (!drive_enters_reset)
    return;

  const bool spin_up = !(m_gpio_output & GPIO_DISABLE_SPIN_UP);
  LOG_INFO(WII_IPC, "Resetting DI {} spinup", spin_up ? "with" : "without");
  m_system.GetDVDInterface().ResetDriveState(spin_up);
}

bool WiiIPC::IsReady() const
{
  // The guest must have taken the last signal and cleared its interrupt flag. Delivering earlier
  // could overwrite a reply address that it has not read.
  return !(m_control & (Y1_REPLY | Y2_ACKNOWLEDGE)) && !(m_ppc_interrupt_flags & INTERRUPT_TO_PPC);
}

// The request's address goes unused, so an acknowledgement leaves m_arm_message as it was.
void WiiIPC::GenerateAck(u32)
{
  SetControlBit(Y2_ACKNOWLEDGE, true);
  ScheduleInterruptUpdate(INTERRUPT_DELAY);
}

void WiiIPC::GenerateReply(u32 reply_address)
{
  // Stored before Y1 is set, so a guest that sees the reply bit finds the matching address.
  m_arm_message = reply_address;
  SetControlBit(Y1_REPLY, true);
  ScheduleInterruptUpdate(INTERRUPT_DELAY);
}

void WiiIPC::ClearX1()
{
  SetControlBit(X1_REQUEST, false);
}

void WiiIPC::SetControlBit(ControlBit bit, bool value)
{
  m_control = value ? m_control | bit : m_control & ~bit;
}

void WiiIPC::ScheduleInterruptUpdate(s64 ticks)
{
  m_system.GetCoreTiming().ScheduleEvent(ticks, m_interrupt_event);
}

// Only raises flags, even when the control bits have dropped; the guest's write to the flag
// register lowers them.
void WiiIPC::UpdateInterrupts()
{
  if (HasAll(Y1_REPLY | IY1) || HasAll(Y2_ACKNOWLEDGE | IY2))
    m_ppc_interrupt_flags |= INTERRUPT_TO_PPC;
  if (HasAll(X1_REQUEST | IX1) || HasAll(X2 | IX2))
    m_ppc_interrupt_flags |= INTERRUPT_TO_ARM;

  // A zero result lowers the line, which is how a cleared flag ends the interrupt. A flag outside
  // the mask stays pending without raising the line.
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_WII_IPC,
                                                m_ppc_interrupt_flags & m_ppc_interrupt_mask);
}
}  // namespace IOS
