// One input of the mixer. The producer cuts its frames into granules, windowed blocks that overlap
// by half; the consumer adds them up again and resamples the sum. As any two granules fade smoothly
// into each other, the consumer may skip or repeat some without a click, and so neither side ever
// waits for the other. There is one thread on each side, and no lock.

#pragma once

#include <array>
#include <atomic>
#include <span>

#include "AudioCommon/GuestFrame.h"
#include "Common/CommonTypes.h"

class PointerWrap;

class MixerFifo
{
public:
  static constexpr u32 GRANULE_FRAMES = 256;

  struct Playback
  {
    u32 output_rate = 48000;
    // Scales the input's rate, and with it the pitch.
    double speed = 1;
    s32 buffer_ms = 80;
    // Whether to repeat recent granules when the queue runs dry.
    bool fill_gaps = false;
  };

  static const std::array<float, GRANULE_FRAMES>& GetWindow();

  // Half away from zero, as lroundf rounds, but without a call. The rest after truncation is exact
  // for any value of the 16-bit range.
  static constexpr s16 RoundToSample(float value)
  {
    const s32 truncated = s32(value);
    const float rest = value - float(truncated);
    return s16(truncated + (rest >= 0.5f) - (rest <= -0.5f));
  }

  MixerFifo(u32 dividend, u32 divisor) : m_dividend(dividend), m_divisor(divisor) {}

  void Push(s16 left, s16 right)
  {
    m_next_buffer[m_next_index++] = {float(left), float(right)};
    if (m_next_index % HOP == 0)
      PushGranule();
  }

  // Adds to interleaved stereo samples.
  void Mix(std::span<s16> samples, const Playback& playback);

  u32 GetDivisor() const { return m_divisor; }
  // Zero is ignored.
  void SetDivisor(u32 divisor);
  s32 GetLeftVolume() const { return m_left_volume; }
  s32 GetRightVolume() const { return m_right_volume; }
  // From 0 to 255.
  void SetVolume(u32 left, u32 right);

  void DoState(PointerWrap& p);

private:
  static constexpr u32 HOP = GRANULE_FRAMES / 2;
  static constexpr u32 QUEUE_CAPACITY = 256;

  struct Frame
  {
    float left = 0;
    float right = 0;
  };
  using Granule = std::array<Frame, GRANULE_FRAMES>;

  void PushGranule();
  // Returns whether the queue is being repeated, and so should fade out.
  bool Dequeue(Granule& granule, bool fill_gaps);
  Frame Interpolate() const;

  const u32 m_dividend;
  std::atomic<u32> m_divisor;
  std::atomic<s32> m_left_volume = UNITY_INPUT_VOLUME;
  std::atomic<s32> m_right_volume = UNITY_INPUT_VOLUME;

  // The producer's. Both rings have 256 entries, so that their 8-bit indices wrap by themselves.
  Granule m_next_buffer{};
  u8 m_next_index = 0;
  std::atomic<u8> m_head = 0;

  std::array<Granule, QUEUE_CAPACITY> m_queue{};
  // The consumer sets these at its first and second underrun; a new granule clears them.
  std::atomic<bool> m_queue_fading = false;
  std::atomic<bool> m_queue_looping = false;

  // The consumer's. The position in the front granule is 8.24; the back one is half a turn ahead.
  std::atomic<u8> m_tail = 0;
  u32 m_position = 0;
  Granule m_front{};
  Granule m_back{};
  u32 m_target_queue_size = 0;
  float m_fade_volume = 1;
  Frame m_quantization_error;
};
