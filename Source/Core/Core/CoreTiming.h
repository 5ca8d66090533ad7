// The scheduler of emulated time. The CPU runs in slices that end where the next event is due;
// between two slices the due events fire, on the CPU thread.

#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class PointerWrap;

namespace Core
{
class System;
}

namespace CoreTiming
{
class HostThrottle;

constexpr s32 MAX_SLICE_LENGTH = 20'000;

using TimedCallback = void (*)(Core::System& system, u64 userdata, s64 cycles_late);

// A kind of event. Save states know it by its name.
struct EventType
{
  std::string name;
  TimedCallback callback = nullptr;
};

enum class FromThread
{
  CPU,
  NonCPU,
  Any,
};

// What generated code reads by address in order to tell the time without a call:
// ticks = global_timer + slice_length - s32(downcount * last_overclock_inverse).
struct Globals
{
  // The ticks at the start of the current slice.
  s64 global_timer = 0;
  u64 time_base_origin_value = 0;
  u64 time_base_origin_ticks = 0;
  s32 slice_length = 0;
  float last_overclock_inverse = 1.0f;
};

class CoreTimingManager
{
public:
  using HostTime = std::chrono::steady_clock::time_point;

  explicit CoreTimingManager(Core::System& system);
  ~CoreTimingManager();

  void Init();
  void Shutdown();
  void DoState(PointerWrap& p);

  // The handle is valid until Shutdown. Register during start-up only, or states will not load.
  EventType* RegisterEvent(const std::string& name, TimedCallback callback);
  // Events that are due at the same tick fire in the order in which they were scheduled.
  void ScheduleEvent(s64 cycles_from_now, EventType* type, u64 userdata = 0,
                     FromThread from = FromThread::CPU);
  // Drops every queued occurrence.
  void RemoveEvent(EventType* type);

  // Ends the current slice, fires the due events, starts the next slice and delivers pending
  // external exceptions. A CPU core calls this before it runs its first instruction, too.
  void Advance();
  // Skips the rest of the slice: the guest only waits for an event.
  void Idle();
  // Makes the CPU leave the current slice within so many cycles.
  void ShortenSlice(s64 cycles);

  // Includes what has been executed of the current slice. CPU thread only.
  u64 GetTicks() const;
  u64 GetIdleTicks() const { return m_idle_ticks; }
  Globals& GetGlobals() { return m_globals; }
  const Globals& GetGlobals() const { return m_globals; }

  // Keeps the queued events at the same distance in seconds when the CPU clock changes.
  void AdjustClockSpeed(u32 new_ticks_per_second, u32 old_ticks_per_second);
  // Gives the performance metrics a sample of emulated time against the host's.
  void CountPerformanceMarker(s64 ticks);

  // Sleeps until the host time at which `target_ticks` is due under the speed limit.
  void Throttle(s64 target_ticks);
  // Forgets how far ahead or behind emulation is: the host's time has passed without the guest's.
  void RestartThrottle();
  // When `ticks` is due under the speed limit; now, if there is none. Any thread.
  HostTime GetTargetHostTime(s64 ticks);
  // Any thread.
  void WaitUntilHostTime(HostTime time);
  bool ShouldSkipVideoInterrupts() const;
  bool UseSyncOnSkipIdle() const { return m_sync_on_skip_idle.load(std::memory_order_relaxed); }

private:
  struct Event
  {
    s64 time = 0;
    u64 order = 0;
    u64 userdata = 0;
    EventType* type = nullptr;

    bool operator>(const Event& other) const
    {
      return time != other.time ? time > other.time : order > other.order;
    }
  };

  void RefreshSettings();
  void Enqueue(s64 time, EventType* type, u64 userdata);
  void TakeForeignEvents();
  void FireDueEvents();
  void StartSlice();
  void SortQueue();
  void DoEventState(PointerWrap& p, Event& event);
  s32 DowncountToCycles(s32 downcount) const;
  s32 CyclesToDowncount(s32 cycles) const;

  Globals m_globals;
  Core::System& m_system;

  // In the reverse order of firing: the next event to fire is at the back.
  std::vector<Event> m_queue;
  u64 m_next_order = 0;
  std::map<std::string, EventType, std::less<>> m_event_types;

  // Scheduled by other threads; their `time` counts from the moment the CPU thread takes them.
  std::vector<Event> m_foreign_events;
  std::mutex m_foreign_mutex;
  std::atomic<bool> m_has_foreign_events = false;

  u64 m_idle_ticks = 0;

  // A new setting takes effect with the next slice.
  float m_last_overclock = 1.0f;
  float m_overclock_setting = 1.0f;
  std::atomic<bool> m_sync_on_skip_idle = true;

  std::optional<u64> m_settings_listener;
  std::unique_ptr<HostThrottle> m_throttle;
};

// For generated code, which has no system at hand.
void GlobalAdvance();
void GlobalIdle();
}  // namespace CoreTiming
