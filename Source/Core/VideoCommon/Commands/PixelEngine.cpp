/*
 * Maps the pixel engine's registers for the guest and carries token and finish signals from the
 * thread that reads the FIFO to the emulated CPU. A post stores its data under the mutex and makes
 * sure that one timing event is under way. That event takes everything pending at once, latches it
 * as signalled and recomputes both interrupt lines. A line stays up until the guest acknowledges
 * the signal or turns off its enable bit through the control register. Init registers the event,
 * so it has to run before the first post.
 */
#include "VideoCommon/Commands/PixelEngine.h"

#include <algorithm>
#include <utility>

#include "Common/PointerWrap.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/VideoBackendBase.h"

namespace PixelEngine
{
namespace
{
// A guest may still be getting ready for the interrupt when it has sent the command.
constexpr s64 SHORTEST_SIGNAL_DELAY = 500;

// Reading the box ends its tracking. The box and the shader constants are the GPU thread's.
MMIO::ReadMethod<u16> ReadBoundingBox(u32 index)
{
  // Keeps its own copy of the index, since the lambda runs when the guest reads the register,
  // after the loop in RegisterMMIO has ended.
  return MMIO::ComplexRead<u16>([index](Core::System& system, u32) {
    system.GetFifo().SyncGPU();
    GpuThreadRequests::GetInstance().PushRequest(
        [&system] { g_bounding_box->Disable(system.GetPixelShaderManager()); });
    return g_video_backend->Video_GetBoundingBox(int(index));
  });
}

MMIO::ReadMethod<u16> ReadCounterHalf(u32 counter, u32 shift)
{
  return MMIO::ComplexRead<u16>([counter, shift](Core::System&, u32) {
    // The cast drops what lies above 16 bits: a result of 0x00012345 gives 0x2345 with a shift of
    // 0 and 0x0001 with a shift of 16.
    return u16(g_video_backend->Video_GetQueryResult(PerfQueryType(counter)) >> shift);
  });
}
}  // namespace

void PixelEngineManager::Init()
{
  m_config = {};
  m_control = {};
  m_token = 0;
  m_token_signalled = false;
  m_finish_signalled = false;
  m_pending_token = 0;
  m_token_interrupt_pending = false;
  m_finish_interrupt_pending = false;
  m_event_raised = false;

  // The event carries no data of its own; what it delivers waits in the pending members.
  m_token_finish_event =
      m_system.GetCoreTiming().RegisterEvent("SetTokenFinish", [](Core::System& system, u64, s64) {
        system.GetPixelEngine().OnTokenFinishEvent();
      });
}

void PixelEngineManager::DoState(PointerWrap& p)
{
  // A state can be saved between a post and its event, so the pending members go along.
  // m_event_raised has to agree with the timing queue: if it were true with no event queued, no
  // later post would schedule one.
  p.Do(m_config, m_control, m_token, m_pending_token);
  p.Do(m_token_interrupt_pending, m_finish_interrupt_pending, m_event_raised);
  p.Do(m_token_signalled, m_finish_signalled);
}

void PixelEngineManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  for (u32 i = 0; i < m_config.size(); ++i)
  {
    mmio->SetHandlers(base + Z_CONFIG + i * 2, MMIO::DirectRead<u16>(&m_config[i]),
                      MMIO::DirectWrite<u16>(&m_config[i]));
  }
  // Reads can be direct because m_control keeps the enable bits alone, so acknowledge bits read
  // back as zero. Writes have side effects and need a function.
  mmio->SetHandlers(
      base + CONTROL, MMIO::DirectRead<u16>(&m_control.hex),
      MMIO::ComplexWrite<u16>([this](Core::System&, u32, u16 value) { WriteControl({value}); }));
  mmio->SetHandlers(base + TOKEN, MMIO::DirectRead<u16>(&m_token), MMIO::InvalidWrite<u16>());

  for (u32 i = 0; i < NUM_BBOX_VALUES; ++i)
    mmio->SetHandlers(base + BOUNDING_BOX + i * 2, ReadBoundingBox(i), MMIO::InvalidWrite<u16>());

  for (u32 i = 0; i < NUM_PERF_QUERY_TYPES; ++i)
  {
    // A counter takes two registers, low half first: counter 1 has its low half at base + 0x1C and
    // its high half at base + 0x1E.
    const u32 address = base + PERFORMANCE_COUNTERS + i * 4;
    mmio->SetHandlers(address, ReadCounterHalf(i, 0), MMIO::InvalidWrite<u16>());
    mmio->SetHandlers(address + 2, ReadCounterHalf(i, 16), MMIO::InvalidWrite<u16>());
  }
}

void PixelEngineManager::WriteControl(Control value)
{
  // A zero bit leaves the signal standing, so the guest can change the enables without losing one.
  if (value.AcknowledgesToken())
    m_token_signalled = false;
  if (value.AcknowledgesFinish())
    m_finish_signalled = false;
  m_control.hex = value.hex & Control::ENABLES_MASK;
  // Needed even if nothing was acknowledged: a signal latched while its interrupt was disabled
  // raises the line once it is enabled.
  UpdateInterrupts();
}

void PixelEngineManager::UpdateInterrupts()
{
  auto& processor_interface = m_system.GetProcessorInterface();
  processor_interface.SetInterrupt(ProcessorInterface::INT_CAUSE_PE_TOKEN,
                                   m_token_signalled && m_control.TokenInterruptEnabled());
  processor_interface.SetInterrupt(ProcessorInterface::INT_CAUSE_PE_FINISH,
                                   m_finish_signalled && m_control.FinishInterruptEnabled());
}

void PixelEngineManager::PostToken(u16 token, bool interrupt, s64 cycles)
{
  const std::lock_guard lock(m_mutex);
  // A later token replaces one not yet delivered, but a request for an interrupt is kept: token 5
  // with an interrupt, then 6 without, delivers 6 with the interrupt.
  m_pending_token = token;
  m_token_interrupt_pending |= interrupt;
  ScheduleTokenFinish(cycles);
}

void PixelEngineManager::PostFinish(s64 cycles)
{
  const std::lock_guard lock(m_mutex);
  m_finish_interrupt_pending = true;
  ScheduleTokenFinish(cycles);
}

// One event carries all that is posted until it fires.
void PixelEngineManager::ScheduleTokenFinish(s64 cycles)
{
  // The caller holds m_mutex, which guards this flag. The cycles of a post that finds an event
  // under way are dropped.
  if (std::exchange(m_event_raised, true))
    return;

  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  // On the CPU thread the delay counts in guest cycles, and 100 is raised to 500. Another thread
  // has no exact place in the guest's time, so its event is due at once.
  if (m_system.GetFifo().IsReadOnCpuThread())
    timing.ScheduleEvent(std::max(cycles, SHORTEST_SIGNAL_DELAY), m_token_finish_event);
  else
    timing.ScheduleEvent(0, m_token_finish_event, 0, CoreTiming::FromThread::NonCPU);
}

void PixelEngineManager::OnTokenFinishEvent()
{
  std::unique_lock lock(m_mutex);
  // Cleared under the same lock that takes the pending data, so a post is either taken here or
  // schedules a new event.
  m_event_raised = false;
  m_token = m_pending_token;
  const bool token_interrupt = std::exchange(m_token_interrupt_pending, false);
  const bool finished = std::exchange(m_finish_interrupt_pending, false);
  // The posting methods don't touch the signalled flags, so the lock can go before the calls to
  // other subsystems.
  lock.unlock();

  // Keeps a signal that the guest has not acknowledged yet.
  m_token_signalled |= token_interrupt;
  m_finish_signalled |= finished;
  UpdateInterrupts();
  if (finished)
    Core::NotifyFrameFinished();
}
}  // namespace PixelEngine
