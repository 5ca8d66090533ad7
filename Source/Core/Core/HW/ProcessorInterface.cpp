/*
 * Combines the interrupt causes of the hardware blocks with the guest's mask and drives the CPU's
 * external interrupt from the result. Writes to the cause and mask registers and calls to
 * SetInterrupt() all end in UpdateInterruptLine(), which keeps the CPU's exception bit in step.
 * Button taps only schedule timing events, whose callbacks later change the cause or tell the
 * kernel, so Init() has to register those events before a tap. Writes to the FIFO reset and reset
 * code registers reach out to the GPU's FIFO and the disc drive.
 */
#include "Core/HW/ProcessorInterface.h"

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/SystemTimers.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/STM/STM.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"

namespace ProcessorInterface
{
namespace
{
enum RegisterOffset : u32
{
  INTERRUPT_CAUSE = 0x00,
  INTERRUPT_MASK = 0x04,
  FIFO_BASE = 0x0C,
  FIFO_END = 0x10,
  FIFO_WRITE_POINTER = 0x14,
  FIFO_RESET = 0x18,
  RESET_CODE = 0x24,
  CONSOLE_REVISION = 0x2C,
  BLOCK_SIZE = 0x1000,
};

// Drops the low bits so that a stored address is a multiple of the burst size: with bursts of 32
// bytes, 0x0123457F is kept as 0x01234560.
constexpr u32 FIFO_ADDRESS_MASK = ~(GPFifo::BURST_SIZE - 1);
constexpr u32 FIFO_RESET_REQUEST = 0x1;
// While clear, this bit of the reset code holds the disc drive in reset.
constexpr u32 RESET_CODE_DRIVE_RUNS = 0x4;
constexpr u32 REVISION = 0x2465'00B1;

constexpr u64 BUTTON_RELEASED = 0;
constexpr u64 BUTTON_PRESSED = 1;

// The cause bit stands for the button being up, so a press clears it and the release sets it
// again.
void ToggleResetButton(Core::System& system, u64 state, s64)
{
  system.GetProcessorInterface().SetInterrupt(INT_CAUSE_RESET_RELEASED, state == BUTTON_RELEASED);
}

// Only a Wii's kernel listens for the buttons, through the guest's event hook; without one the
// events pass unheard.
IOS::HLE::STMEventHookDevice* FindEventHook(Core::System& system)
{
  IOS::HLE::EmulationKernel* ios = system.GetIOS();
  if (ios == nullptr)
    return nullptr;
  // A name without a device, or a device of another type, ends as null here, and both callers
  // check for that.
  return dynamic_cast<IOS::HLE::STMEventHookDevice*>(
      ios->GetDeviceByName("/dev/stm/eventhook").get());
}

void NotifyKernelOfReset(Core::System& system, u64, s64)
{
  if (IOS::HLE::STMEventHookDevice* hook = FindEventHook(system))
    hook->ResetButton();
}

void NotifyKernelOfPower(Core::System& system, u64, s64)
{
  if (IOS::HLE::STMEventHookDevice* hook = FindEventHook(system))
    hook->PowerButton();
}
}  // namespace

void ProcessorInterfaceManager::Init()
{
  m_interrupt_mask = 0;
  // The reset button starts out released. With the mask at zero, neither of these causes can raise
  // the line until the guest unmasks it.
  m_interrupt_cause = INT_CAUSE_RESET_RELEASED | INT_CAUSE_VI;
  m_fifo = {};
  m_reset_code = 0;

  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  m_toggle_reset_event = timing.RegisterEvent("ToggleResetButton", ToggleResetButton);
  m_notify_reset_event = timing.RegisterEvent("IOSNotifyResetButton", NotifyKernelOfReset);
  m_notify_power_event = timing.RegisterEvent("IOSNotifyPowerButton", NotifyKernelOfPower);
}

void ProcessorInterfaceManager::DoState(PointerWrap& p)
{
  // The event pointers are left out because they mean something only in this process; Init()
  // provides them.
  p.Do(m_interrupt_mask, m_interrupt_cause, m_fifo.base, m_fifo.end, m_fifo.write_pointer,
       m_reset_code);
}

void ProcessorInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  // The guest acknowledges causes by writing ones: with a cause of 0x10108, writing 0x8 leaves
  // 0x10100.
  mmio->SetHandlers(base + INTERRUPT_CAUSE, MMIO::DirectRead(&m_interrupt_cause),
                    MMIO::OnWrite<u32>([this](u32 value) { SetInterrupt(value, false); }));
  mmio->SetHandlers(base + INTERRUPT_MASK, MMIO::DirectRead(&m_interrupt_mask),
                    MMIO::OnWrite<u32>([this](u32 value) {
                      m_interrupt_mask = value;
                      // A cause may already be pending when the guest unmasks it, so the line must
                      // be worked out again at once.
                      UpdateInterruptLine();
                    }));

  MMIO::SetPlainRegister(mmio, base + FIFO_BASE, &m_fifo.base, FIFO_ADDRESS_MASK);
  MMIO::SetPlainRegister(mmio, base + FIFO_END, &m_fifo.end, FIFO_ADDRESS_MASK);
  MMIO::SetPlainRegister(mmio, base + FIFO_WRITE_POINTER, &m_fifo.write_pointer, FIFO_ADDRESS_MASK);
  mmio->SetHandlers(base + FIFO_RESET, MMIO::InvalidRead<u32>(),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteFifoReset(value); }));

  mmio->SetHandlers(base + RESET_CODE, MMIO::DirectRead(&m_reset_code),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteResetCode(value); }));
  mmio->SetHandlers(base + CONSOLE_REVISION, MMIO::Constant<u32>(REVISION),
                    MMIO::InvalidWrite<u32>());

  MMIO::SplitRegisterReads<u16>(mmio, base, BLOCK_SIZE);
}

void ProcessorInterfaceManager::SetInterrupt(u32 cause, bool set)
{
  m_interrupt_cause = set ? m_interrupt_cause | cause : m_interrupt_cause & ~cause;
  UpdateInterruptLine();
}

void ProcessorInterfaceManager::UpdateInterruptLine()
{
  u32& exceptions = m_system.GetPPCState().Exceptions;
  // One unmasked cause is enough. With a cause of 0x10100, a mask of 0x100 raises the line and a
  // mask of 0x8 drops it. Other exceptions pending in the same word are kept.
  if (m_interrupt_cause & m_interrupt_mask)
    exceptions |= EXCEPTION_EXTERNAL_INT;
  else
    exceptions &= ~EXCEPTION_EXTERNAL_INT;
}

void ProcessorInterfaceManager::WriteFifoReset(u32 value)
{
  LOG_INFO(PI, "Wrote PI_FIFO_RESET: {:08x}", value);
  if (!(value & FIFO_RESET_REQUEST))
    return;

  // Commands can sit in several places on their way to the GPU, so the gather pipe, the command
  // processor and the buffered commands are dealt with together.
  m_system.GetGPFifo().ResetGatherPipe();
  m_system.GetCommandProcessor().ResetFifoRegisters();
  m_system.GetFifo().DiscardBufferedCommands();
}

void ProcessorInterfaceManager::WriteResetCode(u32 value)
{
  m_reset_code = value;
  LOG_INFO(PI, "Wrote PI_RESET_CODE: {:08x}", value);
  // The bit's level counts, not its change: on a GameCube each write with it clear resets the
  // drive again, so 0x1 does and 0x5 does not.
  if (!m_system.IsWii() && !(value & RESET_CODE_DRIVE_RUNS))
    m_system.GetDVDInterface().ResetDriveState(true);
}

void ProcessorInterfaceManager::TapResetButton()
{
  if (!Core::IsRunning(m_system))
    return;

  constexpr auto ANY = CoreTiming::FromThread::Any;
  const u32 half_a_second = m_system.GetSystemTimers().GetTicksPerSecond() / 2;
  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  // The press and the release both happen in emulated time, so the guest sees the cause bit clear
  // for half an emulated second, however fast the host runs.
  timing.ScheduleEvent(0, m_toggle_reset_event, BUTTON_PRESSED, ANY);
  timing.ScheduleEvent(0, m_notify_reset_event, 0, ANY);
  timing.ScheduleEvent(half_a_second, m_toggle_reset_event, BUTTON_RELEASED, ANY);
}

void ProcessorInterfaceManager::TapPowerButton()
{
  // No interrupt cause is involved here: the event hook is the only listener.
  if (Core::IsRunning(m_system))
    m_system.GetCoreTiming().ScheduleEvent(0, m_notify_power_event, 0, CoreTiming::FromThread::Any);
}
}  // namespace ProcessorInterface
