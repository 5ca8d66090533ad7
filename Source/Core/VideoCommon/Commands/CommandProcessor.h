// The command processor's memory-mapped registers: the pointers of the command FIFO, a ring in
// guest memory that the gather pipe fills and the GPU drains, and the interrupt that watches it.

#pragma once

#include <atomic>

#include "Common/CommonTypes.h"
#include "Common/Register.h"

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

namespace CommandProcessor
{
constexpr u32 BURST_SIZE = 32;

// Every register has 16 bits; a pointer's high half follows its low half.
enum RegisterOffset : u32
{
  STATUS = 0x00,
  CONTROL = 0x02,
  CLEAR = 0x04,
  PERFORMANCE_SELECT = 0x06,
  SCRATCH = 0x0A,
  FIFO_BASE = 0x20,
  FIFO_END = 0x24,
  FIFO_HIGH_WATERMARK = 0x28,
  FIFO_LOW_WATERMARK = 0x2C,
  FIFO_DISTANCE = 0x30,
  FIFO_WRITE_POINTER = 0x34,
  FIFO_READ_POINTER = 0x38,
  FIFO_BREAKPOINT = 0x3C,
  FIRST_COUNTER = 0x40,
  LAST_COUNTER = 0x5A,
  CLOCKS_PER_VERTEX = 0x64,

  HIGH_HALF = 2,
};

struct Status : Register16
{
  enum : u16
  {
    ABOVE_HIGH_WATERMARK = 1 << 0,
    BELOW_LOW_WATERMARK = 1 << 1,
    READ_IDLE = 1 << 2,
    COMMAND_IDLE = 1 << 3,
    AT_BREAKPOINT = 1 << 4,
  };

  constexpr bool Has(u16 flag) const { return (hex & flag) != 0; }
  constexpr void Set(u16 flag, bool value) { hex = u16(value ? hex | flag : hex & ~flag); }
};

struct Control : Register16
{
  enum : u16
  {
    READ_ENABLE = 1 << 0,
    BREAKPOINT_ENABLE = 1 << 1,
    OVERFLOW_INTERRUPT = 1 << 2,
    UNDERFLOW_INTERRUPT = 1 << 3,
    // The gather pipe's bursts go to this FIFO.
    LINK_ENABLE = 1 << 4,
    BREAKPOINT_INTERRUPT = 1 << 5,

    WRITABLE = 0x3F,
  };

  constexpr bool Has(u16 flag) const { return (hex & flag) != 0; }
};

// Shared by the CPU thread and the thread that reads the FIFO. Flags are 0 or 1.
struct CPFifoState
{
  void Reset();
  void DoState(PointerWrap& p);

  // The end names the last burst of the ring, not the one after it.
  u32 NextBurst(u32 pointer) const
  {
    return pointer == CPEnd ? CPBase.load() : pointer + BURST_SIZE;
  }
  void ConsumeBurst(u32 pointer)
  {
    CPReadPointer.store(NextBurst(pointer), std::memory_order_release);
    CPReadWriteDistance -= BURST_SIZE;
  }
  void PublishReadPointer() { CPSafeReadPointer.store(CPReadPointer, std::memory_order_release); }

  bool IsAtBreakpoint() const { return bFF_BPEnable && CPReadPointer == CPBreakpoint; }
  bool HasBurstToRead() const
  {
    return bFF_GPReadEnable && CPReadWriteDistance != 0 && !IsAtBreakpoint();
  }

  std::atomic<u32> CPBase;
  std::atomic<u32> CPEnd;
  std::atomic<u32> CPHiWatermark;
  std::atomic<u32> CPLoWatermark;
  std::atomic<u32> CPReadWriteDistance;
  std::atomic<u32> CPWritePointer;
  std::atomic<u32> CPReadPointer;
  std::atomic<u32> CPBreakpoint;
  // Every command before this has been executed. Dual core shows it to the guest as the read
  // pointer.
  std::atomic<u32> CPSafeReadPointer;

  std::atomic<u32> bFF_GPLinkEnable;
  std::atomic<u32> bFF_GPReadEnable;
  std::atomic<u32> bFF_BPEnable;
  std::atomic<u32> bFF_BPInt;
  std::atomic<u32> bFF_Breakpoint;
  std::atomic<u32> bFF_LoWatermarkInt;
  std::atomic<u32> bFF_HiWatermarkInt;
  std::atomic<u32> bFF_LoWatermarkHit;
  std::atomic<u32> bFF_HiWatermarkHit;
};

class CommandProcessorManager
{
public:
  explicit CommandProcessorManager(Core::System& system) : m_system(system) {}

  void Init();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  CPFifoState& GetFifo() { return m_fifo; }

  // The gather pipe has stored a burst at the processor interface's write pointer.
  void GatherPipeBursted();
  // The guest has written the processor interface's FIFO reset register.
  void ResetFifoRegisters();

  // For the thread that reads the FIFO.
  void UpdateStatusFromGpu();
  bool IsInterruptPending() const { return m_interrupt_waiting; }
  bool IsAtBreakpoint() const { return m_fifo.IsAtBreakpoint(); }

  void ReportUnknownOpcode(u8 opcode, const u8* data, bool preprocess);

private:
  Control GetControl() const { return {m_control.load()}; }
  u16 GetHighHalfMask() const;

  void RegisterControlMMIO(MMIO::Mapping* mmio, u32 base);
  void RegisterPointerMMIO(MMIO::Mapping* mmio, u32 base);
  void RegisterProgressMMIO(MMIO::Mapping* mmio, u32 base);
  u32 GetVisibleDistance() const;
  u32 GetVisibleReadPointer() const;

  void RefreshStatusRegister();
  void ApplyControlRegister();

  void UpdateStatusFromCpu();
  bool EvaluateInterrupt();
  void SetInterruptLine(bool raised);
  void DeliverInterrupt(bool raised);

  void OnUnlinkedBurst();
  void CheckLinkedFifo() const;
  const char* GetUnknownOpcodeAdvice() const;

  Core::System& m_system;
  CPFifoState m_fifo;
  CoreTiming::EventType* m_interrupt_event = nullptr;

  Status m_status;
  std::atomic<u16> m_control = 0;
  u16 m_clear = 0;
  // These two only hold what the guest writes.
  u16 m_performance_select = 0;
  u16 m_scratch = 0;

  std::atomic<bool> m_interrupt_set = false;
  // A change of the interrupt is on its way from the video thread to the CPU thread.
  std::atomic<bool> m_interrupt_waiting = false;
  std::atomic<bool> m_fifo_error_seen = false;
};
}  // namespace CommandProcessor
