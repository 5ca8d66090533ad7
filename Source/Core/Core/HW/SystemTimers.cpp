/*
 * Drives the console's time by events on core timing's tick count. Init registers the event types
 * and schedules the periodic ones, whose callbacks do their work and schedule themselves again,
 * making up for the ticks they ran late. The decrementer and the time base are not counted tick by
 * tick: a write stores the value and the tick as an origin, from which a read works out the rest.
 * The CPU clock has to be set before Init, whose first audio and millisecond delays derive from
 * it.
 */
#include "Core/HW/SystemTimers.h"

#include "Common/PointerWrap.h"
#include "Common/Timer.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Config/TimingSettings.h"
#include "Core/CoreTiming.h"
#include "Core/DSPEmulator.h"
#include "Core/HW/AudioInterface.h"
#include "Core/HW/DSP.h"
#include "Core/HW/VideoInterface.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"

namespace SystemTimers
{
SystemTimersManager::SystemTimersManager(Core::System& system) : m_system(system) {}

void SystemTimersManager::UpdateTicksPerSecond()
{
  // Core timing is given the old rate beside the new one, so it is read before the member changes:
  // 486,000,000 and 729,000,000 on a change to Wii.
  const u32 previous = m_ticks_per_second;
  m_ticks_per_second = m_system.IsWii() ? WII_CPU_CLOCK : GAMECUBE_CPU_CLOCK;
  m_system.GetCoreTiming().AdjustClockSpeed(m_ticks_per_second, previous);
  m_system.GetVideoInterface().UpdateClock();
}

void SystemTimersManager::Init()
{
  EnableHighResolutionTimers();
  StartRealTimeClock();

  auto& timing = m_system.GetCoreTiming();
  m_decrementer_event = timing.RegisterEvent("Decrementer", OnDecrementerEvent);
  m_video_event = timing.RegisterEvent("VideoHalfLine", OnVideoEvent);
  m_dsp_event = timing.RegisterEvent("DSPSlice", OnDSPEvent);
  m_audio_dma_event = timing.RegisterEvent("AudioDMA", OnAudioDMAEvent);
  m_millisecond_event = timing.RegisterEvent("Millisecond", OnMillisecondEvent);
  m_patch_engine_event = timing.RegisterEvent("PatchEngine", OnPatchEngineEvent);

  // The first delays, in CPU ticks. The decrementer has none here: its event is one-shot and waits
  // for ScheduleDecrementer.
  timing.ScheduleEvent(m_system.GetVideoInterface().TicksPerHalfLine(), m_video_event);
  timing.ScheduleEvent(DSPPeriod(), m_dsp_event);
  timing.ScheduleEvent(AudioDMAPeriod(), m_audio_dma_event);
  timing.ScheduleEvent(TicksPerMillisecond(), m_millisecond_event);
  timing.ScheduleEvent(m_system.GetVideoInterface().TicksPerEvenField(), m_patch_engine_event);
}

void SystemTimersManager::RestoreTimerResolution()
{
  ::RestoreTimerResolution();
}

// Core timing drops every event type at shutdown.
void SystemTimersManager::Shutdown()
{
  // Null is what ScheduleDecrementer tests, so a reset before the next Init records the origin and
  // schedules nothing.
  m_decrementer_event = m_video_event = m_dsp_event = m_audio_dma_event = m_millisecond_event =
      m_patch_engine_event = nullptr;
}

void SystemTimersManager::StartRealTimeClock()
{
  m_local_time_rtc_offset = 0;
  if (Config::Core::EnableCustomRTC.Get())
  {
    // With the host at 1000 seconds and a custom clock of 400 the offset is 600.
    m_local_time_rtc_offset =
        Common::Timer::LocalTimeSeconds() - s64{Config::Core::CustomRTCValue.Get()};
  }
}

void SystemTimersManager::DoState(PointerWrap& p)
{
  p.Do(m_decrementer_origin_value);
  // The decrementer was set in the past of the state.
  p.DoInRange(m_decrementer_origin_ticks, u64{0}, m_system.GetCoreTiming().GetTicks());
}

// The processor is reset before Init, with a negative decrementer that needs no event. Until Init
// the event is not registered, and the last run's type is gone: its address may be another's now.
void SystemTimersManager::ScheduleDecrementer()
{
  auto& timing = m_system.GetCoreTiming();
  m_decrementer_origin_value = m_system.GetPPCState().spr[SPR_DEC];
  m_decrementer_origin_ticks = timing.GetTicks();
  if (!m_decrementer_event)
    return;

  // A write replaces the one before, whose event must not fire as well. A value of 100 fires after
  // 1200 ticks. The product is 64-bit, as 0x7FFFFFFF counts are over 25 billion ticks.
  timing.RemoveEvent(m_decrementer_event);
  if (s32(m_decrementer_origin_value) >= 0)
    timing.ScheduleEvent(s64{m_decrementer_origin_value} * TIMER_RATIO, m_decrementer_event);
}

u32 SystemTimersManager::GetDecrementer() const
{
  // Unsigned arithmetic lets the count run on below zero: from 5, after 72 ticks, 5 - 6 gives
  // 0xFFFFFFFF.
  const u64 elapsed = m_system.GetCoreTiming().GetTicks() - m_decrementer_origin_ticks;
  return m_decrementer_origin_value - u32(elapsed / TIMER_RATIO);
}

void SystemTimersManager::OnDecrementerEvent(Core::System& system, u64, s64)
{
  PowerPC::PowerPCState& state = system.GetPPCState();
  // The origin stays as it was, so GetDecrementer goes on counting from the last write.
  state.spr[SPR_DEC] = 0xFFFF'FFFF;
  state.Exceptions |= EXCEPTION_DECREMENTER;
}

void SystemTimersManager::SetTimeBaseOrigin()
{
  auto& timing = m_system.GetCoreTiming();
  timing.GetGlobals().time_base_origin_value = m_system.GetPPCState().GetTimeBase();
  timing.GetGlobals().time_base_origin_ticks = timing.GetTicks();
}

SystemTimersManager::TimeBaseReading SystemTimersManager::ReadTimeBase() const
{
  const auto& timing = m_system.GetCoreTiming();
  const CoreTiming::Globals& globals = timing.GetGlobals();
  const u64 elapsed = timing.GetTicks() - globals.time_base_origin_ticks;
  // An origin of 100 and 30 elapsed ticks read as 102, with 6 ticks into the next count.
  return {elapsed / TIMER_RATIO + globals.time_base_origin_value, u32(elapsed % TIMER_RATIO)};
}

void SystemTimersManager::OnVideoEvent(Core::System& system, u64, s64 cycles_late)
{
  auto& timing = system.GetCoreTiming();
  auto& video_interface = system.GetVideoInterface();
  // The video interface is told the tick at which the half line was due, not the later one at
  // which the event ran.
  video_interface.AdvanceHalfLine(timing.GetTicks() - cycles_late);
  timing.ScheduleEvent(video_interface.TicksPerHalfLine() - cycles_late,
                       system.GetSystemTimers().m_video_event);
}

s64 SystemTimersManager::DSPPeriod() const
{
  return m_system.GetDSP().GetDSPEmulator()->GetUpdateRate();
}

void SystemTimersManager::OnDSPEvent(Core::System& system, u64, s64 cycles_late)
{
  const SystemTimersManager& timers = system.GetSystemTimers();
  system.GetDSP().RunDSPSlice(int(timers.DSPPeriod() - cycles_late));
  system.GetCoreTiming().ScheduleEvent(timers.DSPPeriod() - cycles_late, timers.m_dsp_event);
}

// Audio DMA moves a block of eight stereo samples at a time.
s64 SystemTimersManager::AudioDMAPeriod() const
{
  constexpr s64 SAMPLES_PER_BLOCK = 8;
  // The product is 64-bit, since a divisor of 9 at the GameCube's clock already exceeds 32 bits.
  return s64{m_system.GetAudioInterface().GetDMASampleRateDivisor()} * m_ticks_per_second /
         (AudioInterface::AUDIO_CLOCK / SAMPLES_PER_BLOCK);
}

void SystemTimersManager::OnAudioDMAEvent(Core::System& system, u64, s64 cycles_late)
{
  const SystemTimersManager& timers = system.GetSystemTimers();
  system.GetDSP().AdvanceAudioDMA();
  system.GetCoreTiming().ScheduleEvent(timers.AudioDMAPeriod() - cycles_late,
                                       timers.m_audio_dma_event);
}

// The host's housekeeping: the GPU thread may stop polling, and the speed is sampled.
void SystemTimersManager::OnMillisecondEvent(Core::System& system, u64, s64 cycles_late)
{
  const SystemTimersManager& timers = system.GetSystemTimers();
  auto& timing = system.GetCoreTiming();
  system.GetFifo().AllowGpuSleep();
  timing.CountPerformanceMarker(s64(timing.GetTicks()) - cycles_late);
  timing.ScheduleEvent(timers.TicksPerMillisecond() - cycles_late, timers.m_millisecond_event);
}
// Once a field, keeping to the field's period. While the guest cannot take patches yet, it tries
// again soon, and carries how far it is into the field.
void SystemTimersManager::OnPatchEngineEvent(Core::System& system, u64 userdata, s64 cycles_late)
{
  const u64 field = system.GetVideoInterface().TicksPerEvenField();
  // With a field of 8000 ticks, a failed try at its start comes back with userdata 1000. If that
  // one runs 20 late it is 1020 into the field, and on success waits 6980, to the next field's
  // start. The remainder keeps this phase when the retries outlast a field.
  const u64 into_field = (userdata + u64(cycles_late)) % field;
  auto& timing = system.GetCoreTiming();
  auto* const event = system.GetSystemTimers().m_patch_engine_event;
  if (PatchEngine::ApplyFramePatches(system))
    timing.ScheduleEvent(s64(field - into_field), event);
  else
    timing.ScheduleEvent(RETRY_TICKS, event, into_field + RETRY_TICKS);
}
}  // namespace SystemTimers
