#include "Core/CoreTiming.h"

#include <algorithm>
#include <functional>
#include <ranges>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "Core/Throttle.h"
#include "VideoCommon/Commands/Fifo.h"

namespace CoreTiming
{
namespace
{
// Within these bounds a slice's downcount is neither always zero nor able to overflow.
constexpr float MIN_OVERCLOCK = 0.001f;
constexpr float MAX_OVERCLOCK = 1000.0f;
// Centuries of emulated time, yet sums of such times cannot overflow.
constexpr s64 MAX_TICKS = s64{1} << 61;
// A periodic event that was later than this would fire almost without end to catch up.
constexpr s64 MAX_LATENESS = s64{1} << 30;
// No part of the machine schedules further ahead than the decrementer's longest count. An event
// beyond it would leave the machine running without ever reaching its next field.
constexpr s64 MAX_EVENT_DELAY = (s64{1} << 31) * SystemTimers::TIMER_RATIO;

float EnabledFactor(const SettingDef<bool>& enabled, const SettingDef<float>& factor)
{
  return enabled.Get() && factor.Get() > 0 ? factor.Get() : 1.0f;
}
}  // namespace

CoreTimingManager::CoreTimingManager(Core::System& system)
    : m_system(system), m_throttle(std::make_unique<HostThrottle>(system))
{
}

CoreTimingManager::~CoreTimingManager() = default;

// The video back end has registered its events by now, so the event types stay.
void CoreTimingManager::Init()
{
  m_globals = {};
  m_system.GetPPCState().downcount = 0;
  m_last_overclock = 1.0f;
  m_idle_ticks = 0;
  m_next_order = 0;

  m_throttle->Start();
  m_settings_listener = AddCpuThreadConfigListener([this] { RefreshSettings(); });
  RefreshSettings();
}

void CoreTimingManager::Shutdown()
{
  if (m_settings_listener)
    RemoveCpuThreadConfigListener(*std::exchange(m_settings_listener, std::nullopt));
  m_throttle->Stop();

  TakeForeignEvents();
  m_queue.clear();
  m_event_types.clear();
}

void CoreTimingManager::RefreshSettings()
{
  using namespace Config::Core;
  m_overclock_setting = std::clamp(EnabledFactor(OverclockEnable, Overclock) *
                                       EnabledFactor(VIOverclockEnable, VIOverclock),
                                   MIN_OVERCLOCK, MAX_OVERCLOCK);
  m_sync_on_skip_idle = SyncOnSkipIdle.Get();
  m_throttle->RefreshSettings(s64(GetTicks()));
}

EventType* CoreTimingManager::RegisterEvent(const std::string& name, TimedCallback callback)
{
  const auto [entry, is_new] = m_event_types.try_emplace(name, EventType{name, callback});
  if (!is_new)
  {
    ALERT_WARNING("CoreTiming Event \"{}\" is already registered. Events should only be registered "
                  "during Init to avoid breaking save states.",
                  name);
  }
  return &entry->second;
}

void CoreTimingManager::ScheduleEvent(s64 cycles_from_now, EventType* type, u64 userdata,
                                      FromThread from)
{
  if (from == FromThread::CPU || (from == FromThread::Any && Core::IsCPUThread()))
  {
    Enqueue(s64(GetTicks()) + cycles_from_now, type, userdata);
    ShortenSlice(cycles_from_now);
    return;
  }

  std::lock_guard lock(m_foreign_mutex);
  m_foreign_events.push_back({.time = cycles_from_now, .userdata = userdata, .type = type});
  m_has_foreign_events.store(true, std::memory_order_relaxed);
}

// Looked for from the back, where the next events are: most are scheduled a little ahead.
void CoreTimingManager::Enqueue(s64 time, EventType* type, u64 userdata)
{
  const Event event{time, m_next_order++, userdata, type};
  auto place = m_queue.end();
  while (place != m_queue.begin() && event > *(place - 1))
    --place;
  m_queue.insert(place, event);
}

void CoreTimingManager::TakeForeignEvents()
{
  if (!m_has_foreign_events.load(std::memory_order_relaxed)) [[likely]]
    return;

  std::lock_guard lock(m_foreign_mutex);
  for (const Event& event : m_foreign_events)
    Enqueue(s64(GetTicks()) + event.time, event.type, event.userdata);
  m_foreign_events.clear();
  m_has_foreign_events.store(false, std::memory_order_relaxed);
}

void CoreTimingManager::RemoveEvent(EventType* type)
{
  TakeForeignEvents();
  std::erase_if(m_queue, [type](const Event& event) { return event.type == type; });
}

void CoreTimingManager::Advance()
{
  // While the events fire the slice is empty, so they see the exact time and have none to shorten.
  m_globals.global_timer = s64(GetTicks());
  m_globals.slice_length = 0;
  m_system.GetPPCState().downcount = 0;

  RunCpuThreadConfigListeners();
  TakeForeignEvents();
  FireDueEvents();
  StartSlice();
  m_system.GetPowerPC().CheckExternalExceptions();
}

void CoreTimingManager::FireDueEvents()
{
  while (!m_queue.empty() && m_queue.back().time <= m_globals.global_timer)
  {
    const Event event = m_queue.back();
    m_queue.pop_back();
    event.type->callback(m_system, event.userdata, m_globals.global_timer - event.time);
  }
}

void CoreTimingManager::StartSlice()
{
  if (m_last_overclock != m_overclock_setting) [[unlikely]]
  {
    m_last_overclock = m_overclock_setting;
    m_globals.last_overclock_inverse = 1.0f / m_overclock_setting;
  }

  s64 length = MAX_SLICE_LENGTH;
  if (!m_queue.empty())
    length = std::min(length, m_queue.back().time - m_globals.global_timer);
  // The slice is as long as its downcount measures, so that an Advance before anything has run, as
  // after a pause at the start of a slice, takes no time however the overclock factor rounds.
  const s32 downcount = std::max(CyclesToDowncount(s32(length)), 1);
  m_globals.slice_length = std::max(DowncountToCycles(downcount), 1);
  m_system.GetPPCState().downcount = downcount;
}

// The core's next step is Advance, which delivers the interrupts: only by then has it stored the
// address at which the guest resumes.
void CoreTimingManager::Idle()
{
  // Otherwise an idling guest would race ahead of the GPU that it may be waiting for.
  if (UseSyncOnSkipIdle() && m_system.IsDualCoreMode())
    m_system.GetFifo().WaitGpuIdle();

  s32& downcount = m_system.GetPPCState().downcount;
  if (downcount > 0)
  {
    m_idle_ticks += u64(DowncountToCycles(downcount));
    downcount = 0;
  }
}

void CoreTimingManager::ShortenSlice(s64 cycles)
{
  s32& downcount = m_system.GetPPCState().downcount;
  const s32 remaining = DowncountToCycles(downcount);
  if (remaining <= 0 || remaining <= cycles)
    return;

  // The time must not change, however the overclock factor rounds.
  downcount = CyclesToDowncount(s32(std::max<s64>(cycles, 0)));
  m_globals.slice_length -= remaining - DowncountToCycles(downcount);
}

u64 CoreTimingManager::GetTicks() const
{
  return u64(m_globals.global_timer + m_globals.slice_length -
             DowncountToCycles(m_system.GetPPCState().downcount));
}

s32 CoreTimingManager::DowncountToCycles(s32 downcount) const
{
  return s32(float(downcount) * m_globals.last_overclock_inverse);
}

s32 CoreTimingManager::CyclesToDowncount(s32 cycles) const
{
  return s32(float(cycles) * m_last_overclock);
}

void CoreTimingManager::AdjustClockSpeed(u32 new_ticks_per_second, u32 old_ticks_per_second)
{
  const s64 now = s64(GetTicks());
  for (Event& event : m_queue)
    event.time =
        now + s64(__int128{event.time - now} * new_ticks_per_second / old_ticks_per_second);
  // Events that were apart may now be due at the same tick.
  SortQueue();
  m_throttle->AdjustClockSpeed(now, new_ticks_per_second, old_ticks_per_second);
}

void CoreTimingManager::Throttle(s64 target_ticks)
{
  m_throttle->WaitForTicks(target_ticks);
}

void CoreTimingManager::RestartThrottle()
{
  m_throttle->Restart(s64(GetTicks()));
}

CoreTimingManager::HostTime CoreTimingManager::GetTargetHostTime(s64 ticks)
{
  return m_throttle->GetTargetTime(ticks);
}

void CoreTimingManager::WaitUntilHostTime(HostTime time)
{
  m_throttle->WaitUntil(time);
}

void CoreTimingManager::CountPerformanceMarker(s64 ticks)
{
  m_throttle->CountPerformanceMarker(ticks);
}

bool CoreTimingManager::ShouldSkipVideoInterrupts() const
{
  return m_throttle->ShouldSkipVideoInterrupts();
}

void CoreTimingManager::DoState(PointerWrap& p)
{
  // The downcount is here too, so that the parts which follow can tell the time while they load.
  constexpr s32 MAX_DOWNCOUNT = s32(MAX_SLICE_LENGTH * MAX_OVERCLOCK);
  TakeForeignEvents();
  p.DoInRange(m_globals.global_timer, s64{0}, MAX_TICKS);
  p.DoInRange(m_globals.slice_length, -MAX_SLICE_LENGTH, MAX_SLICE_LENGTH);
  p.DoInRange(m_system.GetPPCState().downcount, -MAX_DOWNCOUNT, MAX_DOWNCOUNT);
  p.DoInRange(m_last_overclock, MIN_OVERCLOCK, MAX_OVERCLOCK);
  p.DoInRange(m_globals.last_overclock_inverse, 0.5f / MAX_OVERCLOCK, 2 / MIN_OVERCLOCK);
  // The time base was set, and the machine idled, in the past of the state.
  p.Do(m_globals.time_base_origin_value);
  p.DoInRange(m_globals.time_base_origin_ticks, u64{0}, GetTicks());
  p.DoInRange(m_idle_ticks, u64{0}, GetTicks());
  p.Do(m_next_order);

  // In the order of firing, the same under every standard library.
  const u32 count = p.DoCount(m_queue.size());
  if (!p.IsReading())
  {
    for (Event& event : std::views::reverse(m_queue))
      DoEventState(p, event);
    return;
  }

  std::vector<Event> loaded;
  while (loaded.size() < count && p.IsReading())
    DoEventState(p, loaded.emplace_back());
  if (!p.IsReading())
    return;
  m_queue = std::move(loaded);
  SortQueue();
  RestartThrottle();
}

void CoreTimingManager::SortQueue()
{
  std::ranges::sort(m_queue, std::greater<>());
}

void CoreTimingManager::DoEventState(PointerWrap& p, Event& event)
{
  std::string name = event.type ? event.type->name : std::string();
  p.DoInRange(event.time, m_globals.global_timer - MAX_LATENESS,
              m_globals.global_timer + MAX_EVENT_DELAY);
  p.Do(event.order, event.userdata, name);
  if (!p.IsReading())
    return;

  if (const auto entry = m_event_types.find(name); entry != m_event_types.end())
  {
    event.type = &entry->second;
    return;
  }
  LOG_ERROR(CORE, "The state holds the event \"{}\", which this machine does not have.", name);
  p.FailLoad();
}

void GlobalAdvance()
{
  Core::System::GetInstance().GetCoreTiming().Advance();
}

void GlobalIdle()
{
  Core::System::GetInstance().GetCoreTiming().Idle();
}
}  // namespace CoreTiming
