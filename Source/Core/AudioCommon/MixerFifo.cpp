/*
 * Cuts pushed frames into windowed granules and plays them back at the output's rate. On the
 * producer's side, PushGranule fills a slot of the ring and then moves m_head. On the consumer's
 * side, Mix steps m_position through two granules half a turn apart, has Dequeue replace each one
 * as it runs out, and adds what Interpolate reads from the pair to the output. The underrun flags
 * tell Mix when repeated sound should fade.
 */
#include "AudioCommon/MixerFifo.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace
{
constexpr int FRACTION_BITS = 24;
constexpr u32 ONE_FRAME = 1 << FRACTION_BITS;
constexpr u32 HALF_TURN = 0x8000'0000;

constexpr u64 MIN_QUEUE_SIZE = 4;
constexpr double FADE_IN_SECONDS = 0.008;
constexpr double FADE_OUT_SECONDS = 0.064;

float FadeCoefficient(double seconds, double rate)
{
  // The share of the remaining distance that a fade covers with each sample. For 0.008 s at 48000
  // Hz that is 1 - exp(-1 / 384), about 0.0026.
  return float(-std::expm1(-1 / (rate * seconds)));
}

// What rounding has added is taken off the next sample.
void AddWithErrorFeedback(s16& sample, float value, float& error)
{
  const float wanted = sample - error + value;
  // On silent samples a steady 10.3 comes out as 10, 11, 10, with errors of -0.3, 0.4 and 0.1, so
  // the average is kept.
  sample = MixerFifo::RoundToSample(std::clamp(wanted, -32768.0f, 32767.0f));
  // Clipping can leave a difference of thousands; the limit keeps it from spilling into the
  // samples that follow.
  error = std::clamp(sample - wanted, -1.0f, 1.0f);
}
}  // namespace

// The running sum of a Kaiser window, which makes the two halves add up to one.
const std::array<float, MixerFifo::GRANULE_FRAMES>& MixerFifo::GetWindow()
{
  static const auto window = [] {
    constexpr double BETA = 12.1;
    std::array<double, HOP + 1> sums;
    for (u32 i = 0; i <= HOP; ++i)
    {
      const double x = 2.0 * i / HOP - 1;
      sums[i] = std::cyl_bessel_i(0.0, BETA * std::sqrt(1 - x * x));
    }
    std::partial_sum(sums.begin(), sums.end(), sums.begin());

    std::array<float, GRANULE_FRAMES> result;
    // The HOP + 1 values are symmetric, so sums[i] and sums[127 - i] together make the whole sum.
    // That is why one granule's falling half and the next one's rising half cancel out the window.
    for (u32 i = 0; i < HOP; ++i)
      result[i] = result[GRANULE_FRAMES - 1 - i] = float(sums[i] / sums.back());
    return result;
  }();
  return window;
}

void MixerFifo::PushGranule()
{
  const u8 head = m_head.load(std::memory_order_relaxed);
  // Equal indices mean empty, so one slot stays unused and at most 255 granules wait. When full,
  // the new granule is dropped, because the tail is the consumer's to move.
  if (u8(head + 1) == m_tail.load(std::memory_order_acquire))
  {
    LOG_WARNING(Audio, "Granule Queue has completely filled and audio samples are being dropped. "
                       "This should not happen unless the audio backend has stopped requesting "
                       "audio.");
    return;
  }

  const auto& window = GetWindow();
  for (u32 i = 0; i < GRANULE_FRAMES; ++i)
  {
    // The index has just reached 0 or 128 and points at the oldest frame of the ring, so the
    // granule runs from oldest to newest.
    const Frame& frame = m_next_buffer[u8(m_next_index + i)];
    m_queue[head][i] = {frame.left * window[i], frame.right * window[i]};
  }
  // The release pairs with the acquire in Dequeue: whoever sees the new head also sees the
  // finished granule.
  m_head.store(head + 1, std::memory_order_release);
  m_queue_looping.store(false, std::memory_order_relaxed);
  m_queue_fading.store(false, std::memory_order_relaxed);
}

// The last granule is never given up, so a queue that has been fed once is never empty again.
// Before that, the tail must stay where it is: past the head, it would make the queue look full.
bool MixerFifo::Dequeue(Granule& granule, bool fill_gaps)
{
  const u8 head = m_head.load(std::memory_order_acquire);
  const u32 half = m_target_queue_size / 2;
  u8 tail = m_tail.load(std::memory_order_relaxed);
  if (head == tail)
  {
    granule = {};
    return false;
  }
  // Cuts an overlong queue to half its target, to bring the delay down. With a target of 20 and
  // the head at 100, 21 waiting granules move the tail to 89; one is played and 10 remain.
  if (u8(head - tail) > m_target_queue_size)
    tail = u8(head - half - 1);

  u8 next = tail + 1;
  if (next == head && !fill_gaps)
  {
    granule = {};
    m_queue_looping = m_queue_fading = false;
    return false;
  }
  if (next == head)
  {
    // The granules behind the tail are still in the ring.
    next = u8(head - half + 1);
    // The first underrun only marks the queue as fading, so recent granules are repeated at full
    // volume; the second starts the fade. With half at 10 and the head at 100, the tail goes from
    // 99 back to 91.
    m_queue_looping = m_queue_fading.exchange(true);
  }

  granule = m_queue[tail];
  // Stored after the copy, since the producer may reuse a slot once the tail has left it.
  m_tail.store(next, std::memory_order_release);
  return m_queue_looping;
}

// A cubic through six frames, of which the third is at the position.
MixerFifo::Frame MixerFifo::Interpolate() const
{
  const float t = float(m_position % ONE_FRAME) / ONE_FRAME;
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float weights[] = {
      (t - 2 * t2 + t3) / 12,        (-8 * t + 15 * t2 - 7 * t3) / 12, (3 - 7 * t2 + 4 * t3) / 3,
      (2 * t + 5 * t2 - 4 * t3) / 3, (-t - 6 * t2 + 7 * t3) / 12,      (t2 - t3) / 12,
  };

  Frame sum;
  // Close to a granule's edge the index wraps to its other end, where the window is almost zero,
  // so the wrong frames there hardly count.
  u8 index = u8((m_position >> FRACTION_BITS) - 2);
#pragma GCC unroll 6
  for (const float weight : weights)
  {
    const Frame& front = m_front[index];
    const Frame& back = m_back[u8(index + HOP)];
    sum.left += weight * (front.left + back.left);
    sum.right += weight * (front.right + back.right);
    ++index;
  }
  return sum;
}

void MixerFifo::Mix(std::span<s16> samples, const Playback& playback)
{
  // Most inputs are never fed at all.
  if (m_head.load(std::memory_order_relaxed) == m_tail.load(std::memory_order_relaxed))
    return;

  const double input_rate = double(m_dividend) / m_divisor * playback.speed;
  // Input frames per output frame in 8.24: 32000 Hz into 48000 Hz is two thirds, or 11184811.
  const u32 step = u32(std::llround(input_rate * ONE_FRAME / playback.output_rate));
  const double buffer_frames = std::round(double(u64(playback.buffer_ms)) * input_rate / 1000);
  // 80 ms at 32000 Hz are 2560 frames, which makes a target of 20 granules.
  m_target_queue_size =
      u32(std::clamp<double>(buffer_frames / HOP, MIN_QUEUE_SIZE, QUEUE_CAPACITY));

  const float fade_in = FadeCoefficient(FADE_IN_SECONDS, playback.output_rate);
  const float fade_out = FadeCoefficient(FADE_OUT_SECONDS, playback.output_rate);
  const Frame volume{float(m_left_volume) / UNITY_INPUT_VOLUME,
                     float(m_right_volume) / UNITY_INPUT_VOLUME};

  bool looping = m_queue_looping;
  for (size_t i = 0; i + 1 < samples.size(); i += 2)
  {
    m_position += step;
    // An unsigned sum below the step has wrapped, so the front granule is used up. The second test
    // does the same half a turn later for the back one, and the two take turns.
    if (m_position < step)
      looping = Dequeue(m_front, playback.fill_gaps);
    else if (m_position + HALF_TURN < step)
      looping = Dequeue(m_back, playback.fill_gaps);

    m_fade_volume += looping ? -m_fade_volume * fade_out : (1 - m_fade_volume) * fade_in;
    const Frame value = Interpolate();
    AddWithErrorFeedback(samples[i], m_fade_volume * (value.left * volume.left),
                         m_quantization_error.left);
    AddWithErrorFeedback(samples[i + 1], m_fade_volume * (value.right * volume.right),
                         m_quantization_error.right);
  }

  // Long since inaudible, a fade would otherwise end up in slow subnormal numbers.
  constexpr float INAUDIBLE = 1e-12f;
  if (m_fade_volume < INAUDIBLE)
    m_fade_volume = 0;
}

void MixerFifo::SetDivisor(u32 divisor)
{
  // Mix divides by this, so a zero keeps the last divisor.
  if (divisor != 0)
    m_divisor = divisor;
}

// The hardware's loudest, 255, becomes unity.
void MixerFifo::SetVolume(u32 left, u32 right)
{
  m_left_volume = left + left / 128;
  m_right_volume = right + right / 128;
}

void MixerFifo::DoState(PointerWrap& p)
{
  u32 divisor = m_divisor;
  s32 left = m_left_volume;
  s32 right = m_right_volume;
  p.Do(divisor, left, right);
  if (!p.IsReading())
    return;
  // The state holds volumes already scaled to 256, so they are only limited here: SetVolume would
  // turn 256 into 258.
  SetDivisor(divisor);
  m_left_volume = std::clamp(left, 0, UNITY_INPUT_VOLUME);
  m_right_volume = std::clamp(right, 0, UNITY_INPUT_VOLUME);
}
