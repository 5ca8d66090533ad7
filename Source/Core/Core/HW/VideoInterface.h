// The video interface scans the picture out half-line by half-line. It raises the display
// interrupts, hands each field's external framebuffer to the video back end, and paces emulation.

#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "Common/CommonTypes.h"
#include "Core/HW/VideoInterfaceRegisters.h"

class PointerWrap;
namespace Core
{
class System;
}
namespace MMIO
{
class Mapping;
}

namespace VideoInterface
{
// The part of memory that a field shows. Address 0 shows nothing.
struct FieldPicture
{
  bool operator==(const FieldPicture&) const = default;

  u32 address = 0;
  u32 width_in_pixels = 0;
  u32 stride_in_bytes = 0;
  u32 lines = 0;
};

class VideoInterfaceManager
{
public:
  explicit VideoInterfaceManager(Core::System& system);
  VideoInterfaceManager(const VideoInterfaceManager&) = delete;
  VideoInterfaceManager& operator=(const VideoInterfaceManager&) = delete;

  void Init();
  void Shutdown();
  // The registers as the boot ROM leaves them.
  void ApplyPreset(bool ntsc);
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  // The system timers call this every TicksPerHalfLine, with the time at which it was due.
  void AdvanceHalfLine(u64 ticks);

  // Never 0.
  u32 TicksPerHalfLine() const { return m_ticks_per_half_line; }
  u32 TicksPerEvenField() const;

  // Call after the CPU clock has changed.
  void UpdateClock();

  // Fields a second. These four may be called from any thread.
  double GetTargetRefreshRate() const { return m_refresh_rate; }
  u32 GetTargetRefreshRateNumerator() const { return m_refresh_numerator; }
  u32 GetTargetRefreshRateDenominator() const { return m_refresh_denominator; }
  float ComputeAspectRatio() const;

  FieldPicture GetFieldPicture(Field field) const;

  // Programs the next field to show this framebuffer, for a FIFO log, which has no guest to do it.
  void SimulateFieldSetup(u32 xfb_address, u32 width, u32 stride, u32 height);

private:
  static constexpr u32 FIRST_POLL_HALF_LINE = 15;

  void RefreshConfig();
  void RegisterTiming(MMIO::Mapping* mmio, u32 base);
  void RegisterBeamPosition(MMIO::Mapping* mmio, u32 base);
  void WriteDisplayConfig(u16 value);
  u16 ReadHorizontalBeamPosition() const;

  u32 TicksPerSample() const;
  u32 ComputeTicksPerHalfLine() const;
  u32 HalfLinesOfField(Field field) const;
  u32 HalfLinesOfFrame() const;
  void UpdateTiming();
  void UpdateLineTiming();
  void UpdateInterruptHalfLines();
  void UpdateRefreshRate();
  void UpdateAspectRatio();
  // Counted from 1.
  u32 CurrentLine() const { return m_half_line / 2 + 1; }

  void RunFieldEvents(u64 ticks);
  void BeginField(Field field, u64 ticks);
  void PresentField(Field field, u64 ticks);
  void FinishField(Field field, u64 ticks);
  void PollControllers(u64 ticks);
  void MatchDisplayInterrupts();
  void RefreshInterruptLine();

  Registers m_registers;

  std::atomic<double> m_refresh_rate = 0;
  std::atomic<u32> m_refresh_numerator = 0;
  std::atomic<u32> m_refresh_denominator = 1;
  std::atomic<float> m_aspect_ratio = 4.0f / 3.0f;

  u64 m_line_start_ticks = 0;
  u32 m_half_line = 0;
  u32 m_next_poll_half_line = 0;
  // The bounds of each field's picture.
  std::array<u32, 2> m_first_half_line{};
  std::array<u32, 2> m_last_half_line{};

  // What every half-line needs of the registers, the clock and the overclock, kept up to date
  // wherever one of them changes, so that a half-line's step reads it instead.
  u32 m_ticks_per_half_line = 1;
  u32 m_half_lines_of_odd_field = 0;
  u32 m_half_lines_of_frame = 0;
  // The half-line counter, after a step, at which each display interrupt's position is reached;
  // NO_HALF_LINE for one at line 0, which the beam never reaches.
  static constexpr u32 NO_HALF_LINE = ~0u;
  std::array<u32, 4> m_interrupt_half_line{};

  float m_overclock = 1.0f;
  std::optional<u64> m_config_listener;

  Core::System& m_system;
};
}  // namespace VideoInterface
