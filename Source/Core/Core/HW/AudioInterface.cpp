/*
 * Emulates the registers that control audio streaming and turns elapsed CPU ticks into a count of
 * samples. The count is brought up to date lazily: m_sample_counter holds its value as of
 * m_last_cpu_time, reads add what has passed since, and a timed event stores the progress and
 * raises the interrupt. Register writes that move the counter, its target or the playing state
 * schedule that event anew. Rate changes go through two setters, which keep the control bits, the
 * divisors and the mixer in agreement.
 */
#include "Core/HW/AudioInterface.h"

#include <algorithm>

#include "AudioCommon/SoundStream.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"

namespace AudioInterface
{
namespace
{
enum RegisterOffset : u32
{
  CONTROL = 0x00,
  VOLUME = 0x04,
  SAMPLE_COUNTER = 0x08,
  INTERRUPT_TIMING = 0x0C,
};

struct Divisors
{
  u32 for_48khz;
  u32 for_32khz;
};

// The GameCube plays a little fast; the Wii is exact.
constexpr Divisors GAMECUBE_DIVISORS{2248, 3372};
// 108,000,000 / 2250 is exactly 48,000 and 108,000,000 / 3375 exactly 32,000; with 2248 the rate
// is about 48,043.
constexpr Divisors WII_DIVISORS{2250, 3375};

u32 DivisorOf(const Core::System& system, bool is_48khz)
{
  const Divisors& divisors = system.IsWii() ? WII_DIVISORS : GAMECUBE_DIVISORS;
  return is_48khz ? divisors.for_48khz : divisors.for_32khz;
}

bool IsPossibleDivisor(u32 divisor)
{
  // Accepts the whole range from the smallest divisor to the largest, 2248 to 3375, not just the
  // four in the tables.
  return divisor >= GAMECUBE_DIVISORS.for_48khz && divisor <= WII_DIVISORS.for_32khz;
}

bool IsPossibleSampleLength(u64 ticks)
{
  // Zero must not pass, because the counter code divides by this length. The product needs 64
  // bits.
  return ticks != 0 &&
         ticks <= u64{SystemTimers::WII_CPU_CLOCK} * WII_DIVISORS.for_32khz / AUDIO_CLOCK;
}

// There is a sound stream for as long as the hardware runs.
Mixer& GetMixer(const Core::System& system)
{
  return system.GetSoundStream()->GetMixer();
}
}  // namespace

AudioInterfaceManager::AudioInterfaceManager(Core::System& system)
    : m_streaming_divisor(WII_DIVISORS.for_48khz), m_dma_divisor(WII_DIVISORS.for_32khz),
      m_system(system)
{
}

void AudioInterfaceManager::Init()
{
  m_control = {};
  // The setters write bits into m_control, so they must come after it is cleared. The result is a
  // 48 kHz stream and 32 kHz DMA.
  SetStreamingRate(true);
  SetDMARate(true);
  m_volume = {};
  m_sample_counter = 0;
  m_interrupt_timing = 0;
  m_last_cpu_time = 0;

  // Only registered here; nothing is scheduled until a register write calls Reschedule.
  m_event =
      m_system.GetCoreTiming().RegisterEvent("AICallback", [](Core::System& system, u64, s64 late) {
        system.GetAudioInterface().CountSamples(late);
      });
}

void AudioInterfaceManager::DoState(PointerWrap& p)
{
  p.Do(m_control, m_volume, m_sample_counter, m_interrupt_timing, m_last_cpu_time);
  p.DoChecked(m_streaming_divisor, IsPossibleDivisor);
  p.DoChecked(m_dma_divisor, IsPossibleDivisor);
  p.DoChecked(m_ticks_per_sample, IsPossibleSampleLength);
  GetMixer(m_system).DoState(p);
}

void AudioInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  // The handlers keep pointers to this object and its fields, so it has to outlive the mapping.
  mmio->SetHandlers(base + CONTROL, MMIO::DirectRead(&m_control.hex),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteControl({value}); }));
  mmio->SetHandlers(base + VOLUME, MMIO::DirectRead(&m_volume.hex),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteVolume(value); }));
  mmio->SetHandlers(base + SAMPLE_COUNTER,
                    MMIO::OnRead<u32>([this] { return ReadSampleCounter(); }),
                    MMIO::OnWrite<u32>([this](u32 value) {
                      m_sample_counter = value;
                      m_last_cpu_time = Now();
                      Reschedule();
                    }));
  mmio->SetHandlers(base + INTERRUPT_TIMING, MMIO::DirectRead(&m_interrupt_timing),
                    MMIO::OnWrite<u32>([this](u32 value) {
                      m_interrupt_timing = value;
                      Reschedule();
                    }));
}

void AudioInterfaceManager::WriteControl(Control value)
{
  m_control.SetInterruptMask(value.InterruptMask());
  m_control.SetInterruptValid(value.InterruptValid());
  if (value.Streams48kHz() != m_control.Streams48kHz())
    SetStreamingRate(value.Streams48kHz());
  if (value.DMAIs32kHz() != m_control.DMAIs32kHz())
    SetDMARate(value.DMAIs32kHz());

  if (value.Playing() != m_control.Playing())
  {
    m_control.SetPlaying(value.Playing());
    m_last_cpu_time = Now();
    Reschedule();
  }

  // Writing 1 acknowledges the interrupt; writing 0 leaves the status as it is.
  if (value.InterruptStatus())
    m_control.SetInterruptStatus(false);
  // This bit acts at once and is not stored, so it reads back as 0.
  if (value.ResetsCounter())
  {
    m_sample_counter = 0;
    m_last_cpu_time = Now();
  }
  // Comes last, as both the mask and the status may have changed above.
  UpdateInterruptLine();
}

void AudioInterfaceManager::WriteVolume(u32 value)
{
  m_volume.hex = value;
  GetMixer(m_system).SetStreamingVolume(m_volume.Left(), m_volume.Right());
}

void AudioInterfaceManager::SetStreamingRate(bool is_48khz)
{
  m_control.SetStreams48kHz(is_48khz);
  m_streaming_divisor = DivisorOf(m_system, is_48khz);
  // Rounded down to whole ticks. At 486,000,000 ticks a second, divisor 2248 gives 10,116 ticks a
  // sample.
  m_ticks_per_sample =
      u64{m_system.GetSystemTimers().GetTicksPerSecond()} * m_streaming_divisor / AUDIO_CLOCK;
  GetMixer(m_system).SetStreamInputSampleRateDivisor(m_streaming_divisor);
}

void AudioInterfaceManager::SetDMARate(bool is_32khz)
{
  m_control.SetDMAIs32kHz(is_32khz);
  // DivisorOf asks about 48 kHz, hence the negation.
  m_dma_divisor = DivisorOf(m_system, !is_32khz);
  GetMixer(m_system).SetDMAInputSampleRateDivisor(m_dma_divisor);
}

// A stopped counter reads with the time of the stop added, as though it had run since power-on.
u32 AudioInterfaceManager::ReadSampleCounter() const
{
  const u64 uncounted_ticks = IsPlaying() ? Now() - m_last_cpu_time : m_last_cpu_time;
  // Only whole samples are added, and the sum wraps at 32 bits. Reading changes no field.
  return u32(m_sample_counter + uncounted_ticks / m_ticks_per_sample);
}

void AudioInterfaceManager::CountSamples(s64 ticks_late)
{
  // A stopped counter lets the event lapse; WriteControl schedules it again on the next start.
  if (!IsPlaying())
    return;

  if (const u64 elapsed = Now() - m_last_cpu_time; elapsed > m_ticks_per_sample)
  {
    const u32 samples = u32(elapsed / m_ticks_per_sample);
    // Must be worked out before the counter moves. Unsigned wrapping keeps it right across an
    // overflow: from 100 to a target of 148, 48 samples reach it (47 >= 47) and 47 do not. When
    // the target equals the counter, the right side wraps to the maximum, so the target counts as
    // a full lap away.
    const bool reaches_timing = samples - 1 >= m_interrupt_timing - m_sample_counter - 1;
    // Moves on by whole samples only, so the remainder is kept: of 25,000 ticks at 10,116 a
    // sample, 2 samples take 20,232 and 4,768 stay for the next count.
    m_last_cpu_time += samples * m_ticks_per_sample;
    m_sample_counter += samples;
    if (reaches_timing)
    {
      m_control.SetInterruptStatus(true);
      UpdateInterruptLine();
    }
  }
  // Taking off the lateness keeps delays from adding up.
  m_system.GetCoreTiming().ScheduleEvent(TicksUntilNextCount() - ticks_late, m_event);
}

// The counter is brought up to date when its interrupt is due, and at least once a second.
s64 AudioInterfaceManager::TicksUntilNextCount() const
{
  const u64 until_interrupt = m_ticks_per_sample * (m_interrupt_timing - m_sample_counter);
  const u64 one_second = m_ticks_per_sample * AUDIO_CLOCK / m_streaming_divisor;
  // A distance of 0 would make the event due again at once, so it waits a second instead. A target
  // already passed wraps to a large distance, which the one-second limit cuts short.
  return until_interrupt == 0 ? one_second : std::min(until_interrupt, one_second);
}

void AudioInterfaceManager::Reschedule()
{
  CoreTiming::CoreTimingManager& timing = m_system.GetCoreTiming();
  // Without the removal, each register write would leave one more event pending.
  timing.RemoveEvent(m_event);
  timing.ScheduleEvent(TicksUntilNextCount(), m_event);
}

void AudioInterfaceManager::UpdateInterruptLine()
{
  m_system.GetProcessorInterface().SetInterrupt(
      ProcessorInterface::INT_CAUSE_AI, m_control.InterruptStatus() && m_control.InterruptMask());
}

u64 AudioInterfaceManager::Now() const
{
  return m_system.GetCoreTiming().GetTicks();
}
}  // namespace AudioInterface
