/*
 * Decides when, and on which thread, the FIFO is read. In single core a CoreTiming event or a
 * register access executes bursts on the CPU thread against a cycle budget. In deterministic dual
 * core the same calls only pre-decode them, and the video thread executes the result. In plain
 * dual core the video thread drains the FIFO itself, throttled if SyncGPU is on. m_sync_ticks is
 * the balance between the processors: CPU time adds to it, GPU work draws on it, and below zero
 * the GPU has run ahead.
 */
#include "VideoCommon/Commands/Fifo.h"

#include <algorithm>
#include <chrono>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Config/Config.h"
#include "Common/Host/Mxcsr.h"
#include "Common/Math/MathUtil.h"
#include "Core/Config/TimingSettings.h"
#include "Core/CoreTiming.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace Fifo
{
namespace
{
using CommandProcessor::BURST_SIZE;
using CommandProcessor::CPFifoState;

// The CPU cycles between two looks at a FIFO that keeps the GPU busy.
constexpr s32 TIME_SLOT = 1000;
// However much work one burst stands for, the CPU is not kept from the GPU for longer than this.
constexpr s32 LONGEST_DEBT = 1 << 30;
constexpr std::chrono::milliseconds LONGEST_SLEEP{100};
}  // namespace

FifoManager::FifoManager(Core::System& system) : m_system(system) {}

FifoManager::~FifoManager()
{
  m_work_loop.Stop(GpuWorkLoop::StopMode::BlockAndGiveUp);
}

void FifoManager::Init()
{
  if (!m_settings_listener)
    m_settings_listener = AddConfigListener([this] { ReloadSettings(); });
  ReloadSettings();

  m_video_buffer.assign(VIDEO_BUFFER_SIZE, 0);
  RewindVideoBuffer();
  if (m_system.IsDualCoreMode())
    m_work_loop.Arm();
  else
    m_deterministic = false;
  m_sync_ticks = 0;
}

void FifoManager::Shutdown()
{
  if (m_work_loop.IsActive())
    ALERT_WARNING("FIFO shutting down while active");

  GpuThreadRequests::GetInstance().Clear();
  m_video_buffer = std::vector<u8>();
  RewindVideoBuffer();
  // Emptying the optional lets the next Init add a listener again and keeps a second Shutdown from
  // removing this one twice.
  if (m_settings_listener)
    RemoveConfigListener(*std::exchange(m_settings_listener, std::nullopt));
}

void FifoManager::ReloadSettings()
{
  m_sync_gpu = GetSetting(Config::Core::SyncGPU);
  m_max_distance = GetSetting(Config::Core::SyncGpuMaxDistance);
  m_min_distance = GetSetting(Config::Core::SyncGpuMinDistance);
  m_overclock = GetSetting(Config::Core::SyncGpuOverclock);
}

void FifoManager::RegisterSyncGPUCallback()
{
  m_sync_event = m_system.GetCoreTiming().RegisterEvent("SyncGPUCallback", OnSyncEvent);
  // Suspended means that no event is scheduled; the first KickGpu that needs one schedules it.
  m_syncing_suspended = true;
}

bool FifoManager::IsReadOnCpuThread() const
{
  return !m_system.IsDualCoreMode() || IsDeterministic();
}

void FifoManager::UpdateWantDeterminism(bool want)
{
  const GPUDeterminismMode mode = GetGPUDeterminismMode();
  const bool deterministic =
      m_system.IsDualCoreMode() &&
      (mode == GPUDeterminismMode::Auto ? want : mode == GPUDeterminismMode::FakeCompletion);
  if (deterministic == IsDeterministic())
    return;

  if (deterministic)
  {
    // Pre-decoding takes over where execution stands, with the same position and CP state. The
    // flag below is set last, because the video thread chooses its path by it.
    m_seen = m_write.load();
    m_preprocess_read = m_read;
    CopyMainCPStateToPreprocess();
    VertexLoaderManager::InvalidateAll();
  }
  m_deterministic = deterministic;
}

void FifoManager::SetEmulatorRunning(bool running)
{
  m_emulator_running = running;
  if (running)
    m_work_loop.RequestPass();
  else
    m_work_loop.PermitSleep();
}

void FifoManager::PauseAndLock()
{
  SyncGPU();
  SetEmulatorRunning(false);
  if (IsReadOnCpuThread())
    return;

  // A loop that polls counts as idle even while it is in the middle of a pass.
  m_work_loop.RequestPass();
  m_work_loop.WaitForIdleInSlices(LONGEST_SLEEP, [] {});
}

void FifoManager::ResumeAfterPause(bool unpause)
{
  if (unpause)
    SetEmulatorRunning(true);
}

void FifoManager::StopGpuLoop()
{
  // HasBurstToRead now fails, so DrainFifo ends after the burst in hand, however full the FIFO is.
  m_system.GetCommandProcessor().GetFifo().bFF_GPReadEnable = false;
  WaitGpuIdle();
  m_emulator_running = true;
  m_work_loop.Stop(GpuWorkLoop::StopMode::NonBlocking);
}

void FifoManager::KickGpu()
{
  const bool on_cpu_thread = IsReadOnCpuThread();
  if (!on_cpu_thread)
    m_work_loop.RequestPass();

  // Scheduling only while suspended keeps a single event in the queue; one that is pending renews
  // itself in OnSyncEvent.
  if (m_syncing_suspended && (on_cpu_thread || IsSyncGPUEnabled()))
  {
    m_syncing_suspended = false;
    m_system.GetCoreTiming().ScheduleEvent(TIME_SLOT, m_sync_event, TIME_SLOT);
  }
}

void FifoManager::WakeForRequest()
{
  m_work_loop.RequestPass();
}

void FifoManager::WaitGpuIdle()
{
  // In deterministic dual core this returns even while the video thread is executing, since the
  // guest's FIFO pointers follow the pre-decoding on this thread.
  if (!IsReadOnCpuThread())
    m_work_loop.WaitForIdle();
}

void FifoManager::SyncForRegisterAccess()
{
  SyncGPU();
  if (IsReadOnCpuThread())
    RunGpuSliceOnCpu(TIME_SLOT);
  else if (IsSyncGPUEnabled())
    ThrottleCpuToGpu(TIME_SLOT);
}

void FifoManager::OnSyncEvent(Core::System& system, u64 ticks, s64 cycles_late)
{
  FifoManager& self = system.GetFifo();
  const s32 elapsed = Common::SaturatingCast<s32>(s64(ticks) + cycles_late);

  s32 next = IDLE;
  if (self.IsReadOnCpuThread())
    next = self.RunGpuSliceOnCpu(elapsed);
  else if (self.IsSyncGPUEnabled())
    next = self.ThrottleCpuToGpu(elapsed);

  // A negative result ends the chain of events until KickGpu starts a new one.
  self.m_syncing_suspended = next < 0;
  if (next >= 0)
    system.GetCoreTiming().ScheduleEvent(next, self.m_sync_event, u64(next));
}

s32 FifoManager::RunGpuSliceOnCpu(s32 ticks)
{
  // At an overclock of 1, 1000 ticks and a balance of -300 leave a budget of 700. A burst of 5000
  // cycles still runs and turns it into -4300, so the next look comes after 5300 ticks and starts
  // with 1000.
  s64 budget = s64{Common::SaturatingCast<s32>(float(ticks) * m_overclock)} + m_sync_ticks;
  if (budget >= 0 && m_system.GetCommandProcessor().GetFifo().HasBurstToRead())
  {
    if (IsDeterministic())
      PreprocessFifo();
    else
      budget = ExecuteWithinBudget(budget);
  }
  m_system.GetCommandProcessor().UpdateStatusFromGpu();

  const s32 debt = s32(std::clamp<s64>(-budget, 0, LONGEST_DEBT));
  m_sync_ticks.store(-debt, std::memory_order_relaxed);
  // Without debt, reading ended for want of readable bursts, so the event can rest until the next
  // kick. The clamp above keeps this sum within an s32.
  return debt == 0 ? IDLE : TIME_SLOT + debt;
}

// Returns what is left of the budget. The guest's rounding mode must not reach the video code.
s64 FifoManager::ExecuteWithinBudget(s64 budget)
{
  CPFifoState& fifo = m_system.GetCommandProcessor().GetFifo();
  SaveMxcsr();
  LoadDefaultMxcsr();
  while (budget >= 0 && fifo.HasBurstToRead())
  {
    const u32 pointer = fifo.CPReadPointer;
    budget -= ExecuteBurst(pointer);
    fifo.ConsumeBurst(pointer);
  }
  RestoreSavedMxcsr();
  return budget;
}

void FifoManager::PreprocessFifo()
{
  CPFifoState& fifo = m_system.GetCommandProcessor().GetFifo();
  while (fifo.HasBurstToRead())
  {
    const u32 pointer = fifo.CPReadPointer;
    PreprocessBurst(pointer);
    m_work_loop.RequestPass();
    fifo.ConsumeBurst(pointer);
    // Published at once, whatever the video thread has executed, so that its speed cannot show in
    // the guest's read pointer.
    fifo.PublishReadPointer();
  }
}

s32 FifoManager::ThrottleCpuToGpu(s32 ticks)
{
  const s32 before = m_sync_ticks.fetch_add(ticks);
  const s64 after = s64{before} + ticks;
  if (before >= 0 && m_work_loop.IsIdle())
    return IDLE;

  const s32 min_distance = m_min_distance;
  // With a minimum of 0 and a balance of -2500, the next look comes after 3500 ticks.
  if (after < min_distance)
    return Common::SaturatingCast<s32>(min_distance - after + TIME_SLOT);
  // DrainFifo gives up below the minimum, so crossing it has to wake the GPU again.
  if (before < min_distance)
    KickGpu();

  if (after >= m_max_distance && m_work_loop.IsActive())
  {
    // The pass is requested before the wait, because only the video thread can bring the balance
    // down and set the event.
    m_work_loop.RequestPass();
    m_cpu_may_continue.Wait();
  }
  return TIME_SLOT;
}

void FifoManager::RunGpuLoop()
{
  m_work_loop.Run([this] { RunGpuPass(); }, LONGEST_SLEEP);
  // Releases a CPU thread that is still waiting, as no further pass will do it.
  ForfeitUnusedCycles();
}

void FifoManager::RunGpuPass()
{
  GpuThreadRequests::GetInstance().RunPending();

  // What has been pre-decoded is part of the guest's past, so it is executed even during a pause.
  if (IsDeterministic())
  {
    ExecutePreprocessedCommands();
    return;
  }

  const bool running = m_emulator_running;
  if (running)
    DrainFifo();
  ForfeitUnusedCycles();
  if (!running)
    return;

  // Nothing more may come for a while, and the CPU may want to see the result.
  g_vertex_manager->Flush();
  g_framebuffer_manager->RefreshPeekCache();
}

void FifoManager::DrainFifo()
{
  CommandProcessor::CommandProcessorManager& command_processor = m_system.GetCommandProcessor();
  CPFifoState& fifo = command_processor.GetFifo();

  command_processor.UpdateStatusFromGpu();
  // Reading halts until the CPU thread has taken the interrupt; DeliverInterrupt then kicks the
  // loop.
  while (!command_processor.IsInterruptPending() && fifo.HasBurstToRead())
  {
    const bool has_budget = IsSyncGPUEnabled();
    if (has_budget && m_sync_ticks < m_min_distance)
      break;

    const s32 distance = s32(fifo.CPReadWriteDistance - BURST_SIZE);
    ASSERT_MSG(CP, distance >= 0,
               "Negative fifo.CPReadWriteDistance = {} in FIFO Loop !\nThat can produce "
               "instability in the game. Please report it.",
               distance);

    const u32 pointer = fifo.CPReadPointer;
    const u32 cycles = ExecuteBurst(pointer);
    fifo.ConsumeBurst(pointer);
    // Bytes left in the video buffer belong to a command that is still incomplete, so the safe
    // pointer stays behind until they have been executed.
    if (m_read == m_write.load(std::memory_order_relaxed))
      fifo.PublishReadPointer();
    command_processor.UpdateStatusFromGpu();

    if (has_budget)
      ChargeGpuCycles(cycles);
    GpuThreadRequests::GetInstance().RunPending();
  }
}

void FifoManager::ChargeGpuCycles(u32 cycles)
{
  const s32 charge =
      std::min(Common::SaturatingCast<s32>(float(cycles) / m_overclock), LONGEST_DEBT);
  const s32 before = m_sync_ticks.fetch_sub(charge);
  // Signals only on the way down through the maximum: with a maximum of 1000, a charge of 1500
  // takes 1200 to -300 and frees the CPU.
  if (before >= m_max_distance && s64{before} - charge < m_max_distance)
    m_cpu_may_continue.Set();
}

// An idle GPU cannot save up time.
void FifoManager::ForfeitUnusedCycles()
{
  // A negative balance stays, as work already done is still owed.
  if (m_sync_ticks > 0 && m_sync_ticks.exchange(0) >= m_max_distance)
    m_cpu_may_continue.Set();
}
}  // namespace Fifo
