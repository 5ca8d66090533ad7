/*
 * Keeps the FIFO's pointers and distance in step with the gather pipe, and drives the CP interrupt
 * from its causes. A burst on the CPU thread moves the write pointer, adds to the distance and
 * wakes the GPU; the reading thread consumes bursts through CPFifoState and then calls
 * UpdateStatusFromGpu. Both threads evaluate the same flags. A change found on the video thread
 * travels to the CPU thread as a CoreTiming event, and until that arrives m_interrupt_waiting
 * holds back further changes.
 */
#include "VideoCommon/Commands/CommandProcessor.h"

#include <array>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"

namespace CommandProcessor
{
namespace
{
// In the order of a save state.
constexpr std::array FIFO_FIELDS = {
    &CPFifoState::CPBase,
    &CPFifoState::CPEnd,
    &CPFifoState::CPHiWatermark,
    &CPFifoState::CPLoWatermark,
    &CPFifoState::CPReadWriteDistance,
    &CPFifoState::CPWritePointer,
    &CPFifoState::CPReadPointer,
    &CPFifoState::CPBreakpoint,
    &CPFifoState::CPSafeReadPointer,
    &CPFifoState::bFF_GPLinkEnable,
    &CPFifoState::bFF_GPReadEnable,
    &CPFifoState::bFF_BPEnable,
    &CPFifoState::bFF_BPInt,
    &CPFifoState::bFF_Breakpoint,
    &CPFifoState::bFF_LoWatermarkInt,
    &CPFifoState::bFF_HiWatermarkInt,
    &CPFifoState::bFF_LoWatermarkHit,
    &CPFifoState::bFF_HiWatermarkHit,
};

// Both threads evaluate the flags at every burst, and a store would take the cache line from the
// other each time.
void UpdateFlag(std::atomic<u32>& flag, bool value)
{
  if (flag.load(std::memory_order_relaxed) != u32{value})
    flag = value;
}

// A register of the running CPU, as a hint for the log: any recent value will do.
[[gnu::no_sanitize("thread"), gnu::noinline]] u32 Glimpse(const volatile u32& cpu_register)
{
  return cpu_register;
}

bool IsHarmlessOpcode(u8 opcode)
{
  return opcode < 0x08 || opcode == 0x3F;
}
}  // namespace

void CPFifoState::Reset()
{
  for (const auto field : FIFO_FIELDS)
    this->*field = 0;
}

void CPFifoState::DoState(PointerWrap& p)
{
  for (const auto field : FIFO_FIELDS)
    p.Do(this->*field);
}

void CommandProcessorManager::Init()
{
  // The same two bits that RefreshStatusRegister computes for a zeroed FIFO, which is empty and
  // has reading disabled.
  m_status.hex = Status::READ_IDLE | Status::COMMAND_IDLE;
  m_control = 0;
  m_clear = 0;
  m_performance_select = 0;
  m_scratch = 0;
  m_fifo.Reset();
  m_interrupt_set = false;
  m_interrupt_waiting = false;
  m_fifo_error_seen = false;

  m_interrupt_event = m_system.GetCoreTiming().RegisterEvent(
      "CPInterrupt", [](Core::System& system, u64 raised, s64) {
        system.GetCommandProcessor().DeliverInterrupt(raised != 0);
      });
}

void CommandProcessorManager::DoState(PointerWrap& p)
{
  p.Do(m_status, m_control, m_clear, m_performance_select, m_scratch);
  p.Do(m_fifo, m_interrupt_set, m_interrupt_waiting);
}

void CommandProcessorManager::GatherPipeBursted()
{
  // This comes before the burst is counted, so a watermark that the burst crosses shows up at the
  // next burst or on the reading thread.
  UpdateStatusFromCpu();

  const Control control = GetControl();
  if (!control.Has(Control::LINK_ENABLE))
  {
    OnUnlinkedBurst();
    return;
  }

  // With CPBase 0x1000 and CPEnd 0x11E0, a burst stored at 0x11E0 takes the pointer back to
  // 0x1000.
  const u32 write_pointer = m_fifo.NextBurst(m_fifo.CPWritePointer);
  m_fifo.CPWritePointer.store(write_pointer, std::memory_order_release);
  if (control.Has(Control::READ_ENABLE))
    m_system.GetProcessorInterface().GetFifo() = {m_fifo.CPBase, m_fifo.CPEnd, write_pointer};

  // The guest has to see the overflow interrupt before it writes much more.
  if (m_fifo.bFF_HiWatermarkHit)
    m_system.GetCoreTiming().ShortenSlice(0);

  // HasBurstToRead goes by the distance, so it grows only after the write pointer has moved. The
  // kick comes last, so that a woken video thread finds the burst counted.
  m_fifo.CPReadWriteDistance += BURST_SIZE;
  m_system.GetFifo().KickGpu();
  CheckLinkedFifo();
}

// The burst has gone to a buffer of the CPU's own. If that is the very ring which the GPU is still
// reading, the CPU must not get ahead of it.
void CommandProcessorManager::OnUnlinkedBurst()
{
  const ProcessorInterface::CPUFifo& cpu_fifo = m_system.GetProcessorInterface().GetFifo();
  Fifo::FifoManager& fifo_manager = m_system.GetFifo();
  if (cpu_fifo.base == m_fifo.CPBase && cpu_fifo.end == m_fifo.CPEnd &&
      m_fifo.CPReadWriteDistance != 0)
  {
    fifo_manager.WaitGpuIdle();
  }
  fifo_manager.KickGpu();
}

void CommandProcessorManager::CheckLinkedFifo() const
{
  const ProcessorInterface::CPUFifo& cpu_fifo = m_system.GetProcessorInterface().GetFifo();
  // The limit is one burst short of the ring. From 0x1000 to 0x11E0 there is room for 16 bursts,
  // but with all 16 filled both pointers would be equal, and GetVisibleDistance would give 0.
  ASSERT_MSG(CP, m_fifo.CPReadWriteDistance <= m_fifo.CPEnd - m_fifo.CPBase,
             "FIFO is overflowed by GatherPipe !\nCPU thread is too fast!");
  ASSERT_MSG(CP, m_fifo.CPWritePointer == cpu_fifo.write_pointer, "FIFOs linked but out of sync");
  ASSERT_MSG(CP, m_fifo.CPBase == cpu_fifo.base, "FIFOs linked but out of sync");
  ASSERT_MSG(CP, m_fifo.CPEnd == cpu_fifo.end, "FIFOs linked but out of sync");
}

// Updates the watermark flags, and tells whether the interrupt ought to be raised.
bool CommandProcessorManager::EvaluateInterrupt()
{
  // Loaded once, so that both flags and the result rest on the same distance while the other
  // thread may be changing it. A distance equal to a watermark counts as neither above nor below.
  const u32 distance = m_fifo.CPReadWriteDistance;
  const bool above = distance > m_fifo.CPHiWatermark;
  const bool below = distance < m_fifo.CPLoWatermark;
  UpdateFlag(m_fifo.bFF_HiWatermarkHit, above);
  UpdateFlag(m_fifo.bFF_LoWatermarkHit, below);

  const bool has_cause = (m_fifo.bFF_Breakpoint && m_fifo.bFF_BPInt) ||
                         (above && m_fifo.bFF_HiWatermarkInt) ||
                         (below && m_fifo.bFF_LoWatermarkInt);
  // Disabling the reading therefore lowers the interrupt, though the watermark flags above are
  // still kept up to date.
  return has_cause && GetControl().Has(Control::READ_ENABLE);
}

void CommandProcessorManager::UpdateStatusFromCpu()
{
  const bool raised = EvaluateInterrupt();
  if (raised == m_interrupt_set || m_interrupt_waiting)
    return;

  // In dual core only the line is set. DeliverInterrupt would also clear m_interrupt_waiting,
  // which the video thread may just have set for an event of its own.
  if (m_system.IsDualCoreMode())
    SetInterruptLine(raised);
  else
    DeliverInterrupt(raised);
}

void CommandProcessorManager::UpdateStatusFromGpu()
{
  // The breakpoint flag is evaluated on this path alone; UpdateStatusFromCpu uses it as the reader
  // last left it.
  UpdateFlag(m_fifo.bFF_Breakpoint, m_fifo.IsAtBreakpoint());

  const bool raised = EvaluateInterrupt();
  if (raised == m_interrupt_set || m_interrupt_waiting)
    return;

  if (m_system.GetFifo().IsReadOnCpuThread())
  {
    DeliverInterrupt(raised);
    return;
  }
  // Set before the event is scheduled. If the event ran first, its clearing would be overwritten
  // and DrainFifo would go on waiting for an interrupt that has already been delivered.
  m_interrupt_waiting = true;
  m_system.GetCoreTiming().ScheduleEvent(0, m_interrupt_event, raised,
                                         CoreTiming::FromThread::NonCPU);
}

void CommandProcessorManager::SetInterruptLine(bool raised)
{
  m_interrupt_set = raised;
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_CP, raised);
}

void CommandProcessorManager::DeliverInterrupt(bool raised)
{
  SetInterruptLine(raised);
  m_system.GetCoreTiming().ShortenSlice(0);
  // Cleared before the kick, because DrainFifo reads nothing while the flag is set, and the pass
  // requested here has to get past it.
  m_interrupt_waiting = false;
  m_system.GetFifo().KickGpu();
}

void CommandProcessorManager::ReportUnknownOpcode(u8 opcode, const u8* data, bool preprocess)
{
  PowerPC::PowerPCState& cpu = m_system.GetPPCState();
  const u32 pc = Glimpse(cpu.pc);
  const u32 lr = Glimpse(cpu.LR());

  const auto flag = [](const std::atomic<u32>& value) { return value != 0; };
  const std::string line = fmt::format(
      "FIFO: Unknown Opcode {:#04x} @ {}, preprocessing = {}, CPBase: {:#010x}, CPEnd: {:#010x}, "
      "CPHiWatermark: {:#010x}, CPLoWatermark: {:#010x}, CPReadWriteDistance: {:#010x}, "
      "CPWritePointer: {:#010x}, CPReadPointer: {:#010x}, CPBreakpoint: {:#010x}, "
      "bFF_GPReadEnable: {}, bFF_BPEnable: {}, bFF_BPInt: {}, bFF_Breakpoint: {}, "
      "bFF_GPLinkEnable: {}, bFF_HiWatermarkInt: {}, bFF_LoWatermarkInt: {}, "
      "approximate PC: {:08x}, approximate LR: {:08x}",
      opcode, static_cast<const void*>(data), preprocess ? "yes" : "no", m_fifo.CPBase.load(),
      m_fifo.CPEnd.load(), m_fifo.CPHiWatermark.load(), m_fifo.CPLoWatermark.load(),
      m_fifo.CPReadWriteDistance.load(), m_fifo.CPWritePointer.load(), m_fifo.CPReadPointer.load(),
      m_fifo.CPBreakpoint.load(), flag(m_fifo.bFF_GPReadEnable), flag(m_fifo.bFF_BPEnable),
      flag(m_fifo.bFF_BPInt), flag(m_fifo.bFF_Breakpoint), flag(m_fifo.bFF_GPLinkEnable),
      flag(m_fifo.bFF_HiWatermarkInt), flag(m_fifo.bFF_LoWatermarkInt), pc, lr);

  // These are only logged and leave m_fifo_error_seen alone, so they do not use up the one alert.
  if (IsHarmlessOpcode(opcode))
  {
    LOG_WARNING(Video, "{}", line);
    return;
  }
  LOG_ERROR(Video, "{}", line);

  // The exchange lets a single caller through, even if both threads report at once. Init allows
  // the next alert.
  if (m_fifo_error_seen.exchange(true))
    return;
  ALERT_WARNING("GFX FIFO: Unknown Opcode ({0:#04x} @ {1}, preprocess={2}).\n\n{3}\n\nFurther "
                "errors will be sent to the Video Backend log and Corvane will now likely crash or "
                "hang.",
                opcode, static_cast<const void*>(data), preprocess,
                Common::GetTranslatedString(GetUnknownOpcodeAdvice()));
}

const char* CommandProcessorManager::GetUnknownOpcodeAdvice() const
{
  const Fifo::FifoManager& fifo_manager = m_system.GetFifo();
  // The cases run from the closest coupling of the two processors to the loosest: reading on the
  // CPU thread, dual core with some syncing, dual core with none.
  if (fifo_manager.IsReadOnCpuThread())
  {
    return "This error is usually caused by the emulated GPU desyncing with the emulated CPU, but "
           "your current settings make this unlikely to happen. The error may also be caused by a "
           "game bug.";
  }
  if (m_system.GetCoreTiming().UseSyncOnSkipIdle() || fifo_manager.IsSyncGPUEnabled())
  {
    return "This error is usually caused by the emulated GPU desyncing with the emulated CPU. Turn "
           "off the \"Dual Core\" setting to avoid this.";
  }
  return "Please change the \"SyncOnSkipIdle\" setting to \"True\"! It's currently disabled, which "
         "makes this problem very likely to happen.";
}
}  // namespace CommandProcessor
