// The processor interface gathers every block's interrupt into the CPU's one external line. It
// also holds the CPU's side of the GPU command FIFO, and the console's buttons.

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

namespace ProcessorInterface
{
enum InterruptCause : u32
{
  INT_CAUSE_PI_ERROR = 0x1,
  INT_CAUSE_DVD = 0x4,
  INT_CAUSE_SI = 0x8,
  INT_CAUSE_EXI = 0x10,
  INT_CAUSE_AI = 0x20,
  INT_CAUSE_DSP = 0x40,
  INT_CAUSE_VI = 0x100,
  INT_CAUSE_PE_TOKEN = 0x200,
  INT_CAUSE_PE_FINISH = 0x400,
  INT_CAUSE_CP = 0x800,
  INT_CAUSE_HSP = 0x2000,
  INT_CAUSE_WII_IPC = 0x4000,
  INT_CAUSE_RESET_RELEASED = 0x10000,
};

// Where the gather pipe puts its bursts: physical addresses, multiples of 32.
struct CPUFifo
{
  u32 base = 0;
  // The address of the last burst, not the one after it.
  u32 end = 0;
  u32 write_pointer = 0;
};

class ProcessorInterfaceManager
{
public:
  explicit ProcessorInterfaceManager(Core::System& system) : m_system(system) {}
  ProcessorInterfaceManager(const ProcessorInterfaceManager&) = delete;
  ProcessorInterfaceManager& operator=(const ProcessorInterfaceManager&) = delete;

  void Init();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  void SetInterrupt(u32 cause, bool set = true);
  // Compiled code reads the word by its address.
  const u32& GetCause() const { return m_interrupt_cause; }
  u32 GetMask() const { return m_interrupt_mask; }

  CPUFifo& GetFifo() { return m_fifo; }
  const CPUFifo& GetFifo() const { return m_fifo; }

  // From any thread.
  void TapResetButton();
  void TapPowerButton();

private:
  void UpdateInterruptLine();
  void WriteFifoReset(u32 value);
  void WriteResetCode(u32 value);

  u32 m_interrupt_cause = 0;
  u32 m_interrupt_mask = 0;
  CPUFifo m_fifo;
  u32 m_reset_code = 0;

  CoreTiming::EventType* m_toggle_reset_event = nullptr;
  CoreTiming::EventType* m_notify_reset_event = nullptr;
  CoreTiming::EventType* m_notify_power_event = nullptr;

  Core::System& m_system;
};
}  // namespace ProcessorInterface
