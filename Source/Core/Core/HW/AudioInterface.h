// The audio interface sets the sample rates of the mixer's two inputs and the volume of the disc
// stream, and counts streamed samples towards an interrupt.

#pragma once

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

namespace AudioInterface
{
// A sample rate is this clock over a divisor.
constexpr u32 AUDIO_CLOCK = 108'000'000;

// The control register. A write does not simply replace it: the manager takes over the bits one by
// one, because the status bit is cleared by writing 1 and the reset bit is a command. The reset
// bit therefore has no setter.
struct Control : Register32
{
  constexpr bool Playing() const { return Bit<0>(); }
  constexpr bool Streams48kHz() const { return Bit<1>(); }
  constexpr bool InterruptMask() const { return Bit<2>(); }
  constexpr bool InterruptStatus() const { return Bit<3>(); }
  constexpr bool InterruptValid() const { return Bit<4>(); }
  constexpr bool ResetsCounter() const { return Bit<5>(); }
  constexpr bool DMAIs32kHz() const { return Bit<6>(); }

  constexpr void SetPlaying(bool value) { SetBit<0>(value); }
  constexpr void SetStreams48kHz(bool value) { SetBit<1>(value); }
  constexpr void SetInterruptMask(bool value) { SetBit<2>(value); }
  constexpr void SetInterruptStatus(bool value) { SetBit<3>(value); }
  constexpr void SetInterruptValid(bool value) { SetBit<4>(value); }
  constexpr void SetDMAIs32kHz(bool value) { SetBit<6>(value); }
};

// Two 8-bit levels, left in the lowest byte: 0x4080 means left 0x80 and right 0x40.
struct Volume : Register32
{
  constexpr u32 Left() const { return Bits<0, 8>(); }
  constexpr u32 Right() const { return Bits<8, 8>(); }
};

// Not copyable, because the MMIO handlers hold its address.
class AudioInterfaceManager
{
public:
  explicit AudioInterfaceManager(Core::System& system);
  AudioInterfaceManager(const AudioInterfaceManager&) = delete;
  AudioInterfaceManager& operator=(const AudioInterfaceManager&) = delete;

  void Init();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  bool IsPlaying() const { return m_control.Playing(); }
  bool IsStreaming48kHz() const { return m_control.Streams48kHz(); }
  u32 GetStreamingSampleRateDivisor() const { return m_streaming_divisor; }
  u32 GetDMASampleRateDivisor() const { return m_dma_divisor; }

private:
  void WriteControl(Control value);
  void WriteVolume(u32 value);
  void SetStreamingRate(bool is_48khz);
  void SetDMARate(bool is_32khz);
  u32 ReadSampleCounter() const;
  void CountSamples(s64 ticks_late);
  s64 TicksUntilNextCount() const;
  void Reschedule();
  void UpdateInterruptLine();
  u64 Now() const;

  Control m_control;
  Volume m_volume;
  // The count as of m_last_cpu_time; while playing, the value a guest reads is usually ahead of
  // it.
  u32 m_sample_counter = 0;
  // The counter value whose crossing sets the interrupt status.
  u32 m_interrupt_timing = 0;
  // The tick up to which the sample counter has been brought.
  u64 m_last_cpu_time = 0;
  // CPU ticks, rounded down. It is 0 until Init sets the rate, and the counter code divides by it,
  // so Init has to come first.
  u64 m_ticks_per_sample = 0;
  u32 m_streaming_divisor;
  u32 m_dma_divisor;

  // Null until Init registers it.
  CoreTiming::EventType* m_event = nullptr;
  Core::System& m_system;
};
}  // namespace AudioInterface
