// The console's clocks: the CPU clock, the time base and decrementer that derive from it, and the
// periodic events that drive the video interface, the DSP and audio DMA.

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

namespace SystemTimers
{
constexpr u32 GAMECUBE_CPU_CLOCK = 486'000'000;
constexpr u32 WII_CPU_CLOCK = 729'000'000;
// CPU ticks to one count of the time base and of the decrementer.
constexpr u32 TIMER_RATIO = 12;
// How soon the patch engine tries again while the guest cannot take patches.
constexpr s64 RETRY_TICKS = 1000;

class SystemTimersManager
{
public:
  explicit SystemTimersManager(Core::System& system);

  // Sets the CPU clock from the kind of console.
  void UpdateTicksPerSecond();
  void Init();
  void RestoreTimerResolution();
  void Shutdown();
  void DoState(PointerWrap& p);

  u32 GetTicksPerSecond() const { return m_ticks_per_second; }

  // Call after the guest has written DEC.
  void ScheduleDecrementer();
  u32 GetDecrementer() const;

  // The time base, and the ticks that have passed since it last counted.
  struct TimeBaseReading
  {
    u64 value;
    u32 ticks_into_count;
  };

  // Call after the guest has written TBL or TBU.
  void SetTimeBaseOrigin();
  u64 GetTimeBase() const { return ReadTimeBase().value; }
  TimeBaseReading ReadTimeBase() const;

  // The seconds by which the console's clock is behind the host's local time.
  s64 GetLocalTimeRTCOffset() const { return m_local_time_rtc_offset; }

private:
  static void OnDecrementerEvent(Core::System& system, u64, s64 cycles_late);
  static void OnVideoEvent(Core::System& system, u64, s64 cycles_late);
  static void OnDSPEvent(Core::System& system, u64, s64 cycles_late);
  static void OnAudioDMAEvent(Core::System& system, u64, s64 cycles_late);
  static void OnMillisecondEvent(Core::System& system, u64, s64 cycles_late);
  static void OnPatchEngineEvent(Core::System& system, u64 userdata, s64 cycles_late);

  void StartRealTimeClock();
  s64 AudioDMAPeriod() const;
  s64 DSPPeriod() const;
  s64 TicksPerMillisecond() const { return m_ticks_per_second / 1000; }

  Core::System& m_system;
  u32 m_ticks_per_second = GAMECUBE_CPU_CLOCK;
  s64 m_local_time_rtc_offset = 0;

  u32 m_decrementer_origin_value = 0;
  u64 m_decrementer_origin_ticks = 0;

  CoreTiming::EventType* m_decrementer_event = nullptr;
  CoreTiming::EventType* m_video_event = nullptr;
  CoreTiming::EventType* m_dsp_event = nullptr;
  CoreTiming::EventType* m_audio_dma_event = nullptr;
  CoreTiming::EventType* m_millisecond_event = nullptr;
  CoreTiming::EventType* m_patch_engine_event = nullptr;
};
}  // namespace SystemTimers
