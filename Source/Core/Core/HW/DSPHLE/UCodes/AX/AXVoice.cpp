#include "Core/HW/DSPHLE/UCodes/AX/AXVoice.h"

#include <algorithm>
#include <type_traits>

#include <emmintrin.h>

#include "Core/Analytics/CorvaneAnalytics.h"

namespace DSP::HLE
{
namespace
{
// The resampler's position counts input samples in 16.16.
constexpr u32 ONE_SAMPLE = 0x1'0000;
constexpr u32 REMOTE_RATIO = ONE_SAMPLE * 16 / 3;
constexpr u32 TAPS = 4;
constexpr size_t MAX_DECODED_AT_ONCE = 256;

// The last four input samples, oldest first.
struct Window
{
  void Push(s16 sample) { *this = {s1, s2, s3, sample}; }

  s32 s0, s1, s2, s3;
};

// The ucode interpolates between the two oldest samples, not the middle ones.
s16 InterpolateLinearly(const Window& window, u32 fraction)
{
  return s16((window.s1 * s32(fraction) + window.s0 * s32(ONE_SAMPLE - fraction)) >> 16);
}

s16 InterpolatePolyphase(const Window& window, u32 fraction, AXCoefficientSet coefficients)
{
  constexpr u32 PHASES = AX_COEFFICIENT_SET_SIZE / TAPS;
  const s16* const taps = &coefficients[fraction / (ONE_SAMPLE / PHASES) * TAPS];
  const s64 sum =
      s64{window.s0 * taps[0]} + window.s1 * taps[1] + window.s2 * taps[2] + window.s3 * taps[3];
  return ClampToSample(sum >> AX_VOLUME_SHIFT);
}

void Resample(auto next_input, std::span<s16> output, AXResampler& state, u32 ratio,
              auto interpolate)
{
  Window window{state.history[0], state.history[1], state.history[2], state.history[3]};
  u32 position = state.fraction;
  for (s16& sample : output)
  {
    for (position += ratio; position >= ONE_SAMPLE; position -= ONE_SAMPLE)
      window.Push(next_input());
    sample = interpolate(window, position);
  }
  state = {u16(position), {s16(window.s0), s16(window.s1), s16(window.s2), s16(window.s3)}};
}

// The same, for input that has been decoded before, behind the four samples of the history. The
// window is where the input is, and moves without a branch.
void ResampleDecoded(std::span<s16> input, std::span<s16> output, AXResampler& state, u32 ratio,
                     auto interpolate)
{
  std::ranges::copy(state.history, input.begin());
  u32 position = state.fraction;
  size_t taken = 0;
  for (s16& sample : output)
  {
    position += ratio;
    taken += position / ONE_SAMPLE;
    position %= ONE_SAMPLE;
    const s16* const window = &input[taken];
    sample = interpolate(Window{window[0], window[1], window[2], window[3]}, position);
  }
  state.fraction = u16(position);
  std::copy_n(&input[taken], TAPS, state.history.begin());
}

// Takes the input from a function, or from the span when it is decoded already.
template <typename Input>
void ResampleVoiceInput(Input input, std::span<s16> output, AXResampler& state, u32 ratio,
                        AXConverter converter, AXCoefficientSet coefficients)
{
  const auto resample = [&](auto interpolate) {
    if constexpr (std::is_same_v<Input, std::span<s16>>)
      ResampleDecoded(input, output, state, ratio, interpolate);
    else
      Resample(input, output, state, ratio, interpolate);
  };
  if (converter >= AXConverter::None)
  {
    if constexpr (std::is_same_v<Input, std::span<s16>>)
      std::ranges::copy(input.subspan(TAPS), output.begin());
    else
      std::ranges::generate(output, input);
    std::ranges::copy(output.last<TAPS>(), state.history.begin());
  }
  else if (converter == AXConverter::Polyphase && !coefficients.empty())
  {
    resample([coefficients](const Window& window, u32 fraction) {
      return InterpolatePolyphase(window, fraction, coefficients);
    });
  }
  else
  {
    resample(
        [](const Window& window, u32 fraction) { return InterpolateLinearly(window, fraction); });
  }
}

// As many as the resampler takes for the output.
u64 CountInputSamples(AXConverter converter, u32 fraction, u32 ratio, size_t output_samples)
{
  if (converter >= AXConverter::None)
    return output_samples;
  // Where no step wraps the position, the steps add up; where one does, the count is so large
  // that the samples are read one by one, and the resampler wraps the position alike.
  return (fraction + u64{ratio} * output_samples) / ONE_SAMPLE;
}

void FilterLowPass(std::span<s16> samples, AXLowPass& filter, auto to_sample)
{
  auto [history, input, feedback] = filter;
  for (s16& sample : samples)
  {
    const s32 sum = s32(s64{sample * input} + history * feedback);
    sample = history = to_sample(sum >> AX_VOLUME_SHIFT);
  }
  filter.history = history;
}

// Even the largest product of a sample and an unsigned volume fits 32 bits.
s16 Scale(s16 sample, s32 volume)
{
  return ClampToSample((sample * volume) >> AX_VOLUME_SHIFT);
}
}  // namespace

AXMixFlags CollectMixFlags(u32 control, std::span<const u32> meanings)
{
  AXMixFlags flags;
  for (; control != 0; control &= control - 1)
    flags.hex |= meanings[std::countr_zero(control)];
  return flags;
}

u16 AXAccelerator::ReadVoice(const Voice& voice, AXConverter converter,
                             AXCoefficientSet coefficients, std::span<s16> output)
{
  AXSource& source = voice.source;
  m_voice = &voice;
  m_stream_loops = 0;
  SetStartAddress(source.loop_address.Get());
  SetEndAddress(source.end_address.Get());
  SetCurrentAddress(source.current_address.Get());
  SetSampleFormat(source.format);
  SetGain(source.gain);
  SetDecoderState(source.decoder);

  // Decoded at once where that many are few, which is the rule, and one by one otherwise.
  std::array<s16, TAPS + MAX_DECODED_AT_ONCE> input;
  const u64 count =
      CountInputSamples(converter, source.resampler.fraction, source.ratio.Get(), output.size());
  if (count <= MAX_DECODED_AT_ONCE)
  {
    const std::span decoded = std::span(input).first(TAPS + count);
    ReadSamples(decoded.subspan(TAPS), source.coefficients);
    ResampleVoiceInput(decoded, output, source.resampler, source.ratio.Get(), converter,
                       coefficients);
  }
  else
  {
    ResampleVoiceInput([&] { return s16(ReadSample(source.coefficients)); }, output,
                       source.resampler, source.ratio.Get(), converter, coefficients);
  }

  source.current_address.Set(GetCurrentAddress());
  source.decoder = {GetPredScale(), GetYn1(), GetYn2()};
  m_voice = nullptr;
  return m_stream_loops;
}

void AXAccelerator::SetDecoderState(const AXDecoderState& state)
{
  SetPredScale(state.pred_scale);
  SetYn1(state.yn1);
  SetYn2(state.yn2);
}

// A stream is refilled behind the read position, so its history goes on across the loop.
void AXAccelerator::OnSampleEnd()
{
  const AXSource& source = m_voice->source;
  if (!source.looping)
  {
    m_voice->running = 0;
  }
  else if (m_voice->is_stream)
  {
    SetDecoderState({source.decoder_at_loop.pred_scale, GetYn1(), GetYn2()});
    ++m_stream_loops;
  }
  else
  {
    SetDecoderState(source.decoder_at_loop);
  }
}

// The ratio is just below 16/3, so whatever the fraction, the input is never overrun.
void ResampleForRemote(std::span<const s16> input, std::span<s16> output, AXResampler& state,
                       AXCoefficientSet coefficients)
{
  size_t next = 0;
  ResampleVoiceInput([&] { return input[next++]; }, output, state, REMOTE_RATIO,
                     AXConverter::Polyphase, coefficients);
}

template <typename Volume>
void ApplyEnvelope(std::span<s16> samples, AXVolumeRamp& envelope)
{
  auto [volume, delta] = envelope;
  for (s16& sample : samples)
  {
    sample = Scale(sample, Volume(volume));
    volume += delta;
  }
  envelope.volume = volume;
}
template void ApplyEnvelope<s16>(std::span<s16>, AXVolumeRamp&);
template void ApplyEnvelope<u16>(std::span<s16>, AXVolumeRamp&);

void ApplyLowPass(std::span<s16> samples, AXLowPass& filter)
{
  // With coefficients that add up to at most one, the sum neither wraps nor leaves 16 bits, and
  // each sample waits on the one before it for less time without the clamp. A feedback of minus
  // one is the exception: it alone turns a history of -32768 into 32768.
  const u32 weight = filter.input_coefficient + std::abs(s32{filter.feedback_coefficient});
  if (weight <= 0x8000 && filter.feedback_coefficient != -0x8000)
    FilterLowPass(samples, filter, [](s32 value) { return s16(value); });
  else
    FilterLowPass(samples, filter, ClampToSample<s32>);
}

// The coefficients are 2.14 numbers, and the result is rounded half to even.
void ApplyBiquad(std::span<s16> samples, AXBiquad& filter)
{
  AXBiquad f = filter;
  for (s16& sample : samples)
  {
    const s64 sum =
        4 * (s64{sample * f.b0} + f.x1 * f.b1 + f.x2 * f.b2 + f.y1 * f.a1 + f.y2 * f.a2);
    const s16 result = ClampToSample((sum + 0x7FFF + ((sum >> 16) & 1)) >> 16);
    f.x2 = std::exchange(f.x1, sample);
    f.y2 = std::exchange(f.y1, result);
    sample = result;
  }
  filter = f;
}

// Eight samples at a time. The words are multiplied as signed ones, so a volume from 0x8000 up has
// been taken as 0x10000 too little, and the sample is added once more to the high half.
s16 MixVoiceInto(std::span<s32> buffer, std::span<const s16> samples, AXVolumeRamp& volume,
                 bool ramps)
{
  constexpr size_t LANES = 8;
  const u16 delta = ramps ? volume.delta : 0;
  const __m128i steps =
      _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(s16(delta)));
  u16 current = volume.volume;
  size_t i = 0;
  for (; i + LANES <= samples.size(); i += LANES)
  {
    const __m128i volumes = _mm_add_epi16(_mm_set1_epi16(s16(current)), steps);
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&samples[i]));
    const __m128i low = _mm_mullo_epi16(input, volumes);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(input, volumes),
                                       _mm_and_si128(input, _mm_srai_epi16(volumes, 15)));
    const __m128i scaled =
        _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(low, high), AX_VOLUME_SHIFT),
                        _mm_srai_epi32(_mm_unpackhi_epi16(low, high), AX_VOLUME_SHIFT));
    const auto add = [&buffer](size_t first, __m128i values) {
      __m128i* const sums = reinterpret_cast<__m128i*>(&buffer[first]);
      _mm_storeu_si128(sums, _mm_add_epi32(_mm_loadu_si128(sums), values));
    };
    add(i, _mm_srai_epi32(_mm_unpacklo_epi16(scaled, scaled), 16));
    add(i + 4, _mm_srai_epi32(_mm_unpackhi_epi16(scaled, scaled), 16));
    current += LANES * delta;
  }
  for (; i < samples.size(); ++i)
  {
    buffer[i] = s32(u32(buffer[i]) + Scale(samples[i], current));
    current += delta;
  }
  volume.volume = current;
  return Scale(samples.back(), u16(current - delta));
}

void ReportInitialTimeDelay()
{
  CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesAXInitialTimeDelay);
}

bool AXVoiceChain::Visit(u32 address)
{
  const auto place = std::ranges::lower_bound(m_visited, address);
  if (place != m_visited.end() && *place == address)
    return false;
  m_visited.insert(place, address);
  return true;
}
}  // namespace DSP::HLE
