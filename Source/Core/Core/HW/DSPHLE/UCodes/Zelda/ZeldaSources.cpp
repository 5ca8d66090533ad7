// Where a voice's 80 samples come from: a generator, or stored samples and the resampler.

#include "Common/Alert.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/UCodes/Zelda/ZeldaRenderer.h"
#include "Core/System.h"

namespace DSP::HLE
{
namespace
{
using Source = ZeldaSourceType;

// The resampler's position counts source samples in 4.12.
constexpr u32 ONE_SAMPLE = 0x1000;
// The block's history has room for exactly this many samples, and Resample fills it from the end
// of its input.
constexpr u32 TAPS = 4;
constexpr u32 PHASES = 64;
// From this ratio on, samples are picked without filtering.
constexpr u16 UNFILTERED_RATIO = 4 * ONE_SAMPLE;
// The most samples one frame can consume: 80 steps of the largest ratio, plus a starting position
// that may be as large, since it comes from the block. That makes 1295.
constexpr u32 MAX_SOURCE_SAMPLES = 0xFFFF * (ZELDA_FRAME_SAMPLES + 1) / ONE_SAMPLE;

constexpr u32 ADPCM_FRAME_SAMPLES = 16;
constexpr int ADPCM_SHIFT = 11;

constexpr s16 WAVE_AMPLITUDE = 0x4000;

// High for the first of the `parts` of its period.
ZeldaBuffer PlayRectangle(ZeldaVoiceBlock& voice, u32 parts)
{
  ZeldaBuffer samples;
  // Scaled by `parts`, the upper half of the phase numbers the part of the period. At ratio 0x1000
  // the position moves 0x800 per sample, so a period lasts 32 samples, of which Square is high for
  // 16 and Pulse for 8.
  u32 phase = voice.position * parts;
  for (s16& sample : samples)
  {
    sample = UpperHalf(phase) % parts == 0 ? WAVE_AMPLITUDE : -WAVE_AMPLITUDE;
    phase += voice.ratio * parts / 2;
  }
  // The cast drops whole periods and keeps only the place within the current one.
  voice.position = u16(phase / parts);
  return samples;
}

ZeldaBuffer PlaySawtooth(ZeldaVoiceBlock& voice)
{
  ZeldaBuffer samples;
  for (s16& sample : samples)
  {
    // The 16-bit position is itself the waveform: read as signed it climbs to 0x7FFF and then
    // drops to -0x8000 as it wraps.
    sample = voice.position;
    voice.position += voice.ratio / 2;
  }
  return samples;
}

s16 Interpolate(std::span<const s16> input, u32 position, std::span<const s16> coefficients)
{
  // The upper six bits of the fraction choose one of 64 sets of four taps. Position 0x1800 gives
  // phase 32, so the set starts at coefficient 128 and is applied to input[1] to input[4].
  const std::span taps = coefficients.subspan(position % ONE_SAMPLE * PHASES / ONE_SAMPLE * TAPS);
  s64 sum = 0;
  for (u32 tap = 0; tap < TAPS; ++tap)
    sum += input[position / ONE_SAMPLE + tap] * taps[tap];
  return ClampToSample(sum >> 15);
}

// The input must begin with the four samples kept from the last frame, followed by as many new
// ones as the position will cross. Every read then stays inside it, even the fourth tap of the
// last sample.
ZeldaBuffer Resample(ZeldaVoiceBlock& voice, std::span<const s16> input,
                     std::span<const s16> coefficients)
{
  ZeldaBuffer samples;
  u32 position = voice.position;
  for (s16& sample : samples)
  {
    const u32 next = position + voice.ratio;
    sample = voice.ratio < UNFILTERED_RATIO ? Interpolate(input, position, coefficients)
                                            : input[next / ONE_SAMPLE];
    position = next;
  }
  // The final position lies as many whole samples on as were read, so these are the last four of
  // the input. With ratio 0x1800 from position 0, 120 were read and input[120] to input[123] are
  // kept for the next frame.
  std::ranges::copy(input.subspan(position / ONE_SAMPLE, TAPS), voice.history.begin());
  // This is what ProduceSamples repeats while the voice is on hold.
  voice.last_sample = samples.back();
  voice.position = position % ONE_SAMPLE;
  return samples;
}

// Splits off the start of `output`.
std::span<s16> Take(std::span<s16>& output, size_t count)
{
  return std::exchange(output, output.subspan(count)).first(count);
}

void TakeDecodedSamples(ZeldaVoiceBlock& voice, std::span<s16>& output)
{
  // Unread samples sit at the end of the decoded frame. With 10 left and room for 4, decoded[6] to
  // decoded[9] are copied and 6 remain. The cap keeps the start inside the array whatever count
  // the block holds.
  const size_t left = std::min<size_t>(voice.decoded_left, ADPCM_FRAME_SAMPLES);
  const size_t count = std::min(left, output.size());
  std::copy_n(voice.decoded.end() - left, count, Take(output, count).begin());
  voice.decoded_left = u16(left - count);
}

// The last frame of a sound is only partly filled. What is left of that part moves to the end.
void DropPadding(ZeldaVoiceBlock& voice)
{
  // An end address of 100 puts 4 samples in the last frame and gives a padding of 12. They move
  // from the front to decoded[12] onwards, where TakeDecodedSamples looks for them. This
  // overwrites the decoder's history, which is no longer needed: a loop sets its own.
  const u16 padding = -voice.end_address.Get() % ADPCM_FRAME_SAMPLES;
  std::shift_right(voice.decoded.begin(), voice.decoded.end(), padding);
  voice.decoded_left -= std::min(voice.decoded_left, padding);
}
}  // namespace

ZeldaBuffer ZeldaRenderer::ProduceSamples(ZeldaVoiceBlock& voice) const
{
  // Nothing advances during a hold, so the sound later resumes where it stopped.
  if (voice.hold)
  {
    ZeldaBuffer samples;
    samples.fill(voice.last_sample);
    return samples;
  }

  switch (voice.source_type)
  {
  case Source::Square:
    return PlayRectangle(voice, 2);
  case Source::Pulse:
    return PlayRectangle(voice, 4);
  case Source::Sawtooth:
    return PlaySawtooth(voice);
  case Source::Pattern0:
  case Source::ModulatedPattern0:
    return PlayPattern(voice, m_patterns[0]);
  case Source::Pattern1:
    return PlayPattern(voice, m_patterns[1]);
  case Source::Pattern2:
    return PlayPattern(voice, m_patterns[2]);
  case Source::Pattern3:
    return PlayPattern(voice, m_patterns[3]);
  case Source::ADPCM2:
  case Source::ADPCM4:
  case Source::PCM8:
  case Source::PCM16:
  case Source::MainMemoryPCM16:
    return PlayStoredSamples(voice);
  }
  ALERT_WARNING("Using an unknown/unimplemented sample source: {:04x}", u16(voice.source_type));
  return {};
}

// The phase fills a 32-bit word here, and so wraps by itself. The DSP keeps its upper 22 bits.
ZeldaBuffer ZeldaRenderer::PlayPattern(ZeldaVoiceBlock& voice, const Pattern& pattern) const
{
  constexpr u32 KEPT_BITS = 0xFFFF'FC00;
  constexpr int INDEX_SHIFT = 26;
  constexpr int RATIO_SHIFT = 15;
  const bool is_modulated = voice.source_type == Source::ModulatedPattern0;

  ZeldaBuffer samples;
  u32 phase = JoinHalves(voice.position, 0);
  for (size_t i = 0; i < samples.size(); ++i)
  {
    // A ratio of 0x1000 adds 0x08000000 per sample, which is two pattern entries, so the 64
    // entries last 32 samples.
    samples[i] = pattern[phase >> INDEX_SHIFT];
    phase += u32{voice.ratio} << RATIO_SHIFT;
    // A modulating sample m changes the step by m / 0x8000 of itself: 0x4000 makes it half as
    // large again, and -0x8000 stops it. Only this product can set bits below the kept ones, so
    // the plain path needs no mask.
    if (is_modulated)
      phase = (phase + m_buffers[PAN_RIGHT][i] * voice.ratio) & KEPT_BITS;
  }
  voice.position = UpperHalf(phase);
  return samples;
}

// The readers are handed silence, and leave it wherever they have nothing.
ZeldaBuffer ZeldaRenderer::PlayStoredSamples(ZeldaVoiceBlock& voice) const
{
  std::array<s16, TAPS + MAX_SOURCE_SAMPLES> input;
  // Whole source samples passed in this frame. Ratio 0x1800 from position 0x800 passes 120, and
  // Resample carries the remaining 0x800 over.
  const u32 count = (voice.ratio * ZELDA_FRAME_SAMPLES + voice.position) / ONE_SAMPLE;
  const std::span fresh = std::span(input).subspan(TAPS, count);
  std::ranges::copy(voice.history, input.begin());
  std::ranges::fill(fresh, 0);

  if (voice.source_type == Source::MainMemoryPCM16)
    ReadMainMemoryPCM(voice, fresh);
  else if (voice.source_type == Source::PCM8 || voice.source_type == Source::PCM16)
    ReadPCM(voice, fresh);
  else
    ReadADPCM(voice, fresh);
  return Resample(voice, input, m_resampling_coefs);
}

void ZeldaRenderer::ReadPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const
{
  const u32 sample_size = voice.source_type == Source::PCM16 ? 2 : 1;
  const auto seek = [&](WordPair offset) {
    voice.current_offset = offset;
    voice.remaining.Set(voice.end_address.Get() - offset.Get());
    voice.read_address.Set(voice.base_address.Get() + offset.Get() * sample_size);
  };
  // On a reset the game's current offset is the starting point. Later frames go on from the
  // address and count left in the block.
  if (voice.reset)
    seek(voice.current_offset);

  // Clearing this loses nothing. If the last frame stopped exactly at the end, the remaining count
  // is zero, so the first pass copies nothing and sets the flag again.
  voice.end_pending = 0;
  while (!output.empty())
  {
    if (std::exchange(voice.end_pending, 0))
    {
      // A loop that starts at the end holds no samples, and following it would never fill the
      // output. The rest of the frame stays silent.
      if (!voice.loop_enabled || voice.loop_address.Get() == voice.end_address.Get())
      {
        voice.done = 1;
        return;
      }
      seek(voice.loop_address);
    }

    const u32 count = std::min(u32(output.size()), voice.remaining.Get());
    const std::span run = Take(output, count);
    // When the address can't be resolved the run stays silent, but the address and count below
    // still advance, so the sound ends or loops at the usual time.
    if (const u8* const bytes = FindInARAM(voice.read_address.Get(), count * sample_size))
    {
      for (u32 i = 0; i < count; ++i)
        run[i] = sample_size == 2 ? Common::ReadBigEndian<s16>(bytes + 2 * i) : bytes[i] << 8;
    }
    voice.read_address.Set(voice.read_address.Get() + count * sample_size);
    voice.remaining.Set(voice.remaining.Get() - count);
    voice.end_pending = voice.remaining.Get() == 0;
  }
}

// A stream of buffers. This source gives the address fields meanings of its own.
void ZeldaRenderer::ReadMainMemoryPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const
{
  u16& offset = voice.current_offset.low;
  const u16 buffer_length = voice.end_address.high;
  const auto read = [&](std::span<s16> run) {
    CopyFromEmuByteSwapped(m_memory, run, voice.base_address.Get() + offset * sizeof(s16));
    offset += run.size();
  };

  if (output.size() > voice.remaining.Get())
  {
    const std::span last_samples = Take(output, voice.remaining.Get());
    read(last_samples);
    // The last sample is held to the end of the frame instead of dropping to silence at once.
    std::ranges::fill(output, last_samples.empty() ? 0 : last_samples.back());
    voice.done = 1;
    voice.remaining.Set(0);
    return;
  }

  voice.remaining.Set(voice.remaining.Get() - u32(output.size()));
  // Offset and length count samples within the current buffer. If 30 are left and 80 are wanted,
  // 30 come from this buffer and 50 from the start of the one at the loop address.
  voice.until_end = buffer_length - offset;
  if (output.size() > voice.until_end)
  {
    read(Take(output, voice.until_end));
    voice.base_address = voice.loop_address;
    offset = 0;
  }
  read(output);
}

// Here the end and loop addresses count samples.
void ZeldaRenderer::ReadADPCM(ZeldaVoiceBlock& voice, std::span<s16> output) const
{
  const auto seek = [&voice](u32 frame, s16 yn1, s16 yn2) {
    voice.read_address.Set(voice.base_address.Get() + frame * u32(voice.source_type));
    voice.decoded[ADPCM_FRAME_SAMPLES - 1] = yn1;
    voice.decoded[ADPCM_FRAME_SAMPLES - 2] = yn2;
  };
  if (voice.reset)
  {
    seek(0, 0, 0);
    voice.decoded_left = 0;
    voice.remaining = voice.end_address;
  }

  // Samples left over from the previous frame, or from the frame a loop starts in, must go out
  // before anything new is decoded, since decoding overwrites them.
  for (TakeDecodedSamples(voice, output); !output.empty(); TakeDecodedSamples(voice, output))
  {
    // Decoding runs in whole frames, so it can go past the end of the sound. Once nothing remains,
    // the padding must be dropped or it would be played in the next frame.
    if (voice.remaining.Get() >= output.size())
    {
      DecodeADPCMFrames(voice, output);
      if (voice.remaining.Get() == 0)
        DropPadding(voice);
      return;
    }

    DecodeADPCMFrames(voice, Take(output, voice.remaining.Get()));
    voice.decoded_left = 0;
    if (!voice.loop_enabled)
    {
      voice.done = 1;
      return;
    }
    const u32 loop = voice.loop_address.Get();
    // The decoder needs the two samples before the loop's frame, which the block supplies. A loop
    // at 100 starts in frame 6, and its first 4 samples are decoded but skipped, leaving 12.
    seek(loop / ADPCM_FRAME_SAMPLES, voice.loop_yn1, voice.loop_yn2);
    DecodeADPCMFrame(voice);
    voice.decoded_left = ADPCM_FRAME_SAMPLES - loop % ADPCM_FRAME_SAMPLES;
    voice.remaining.Set(voice.end_address.Get() - voice.decoded_left - loop);
  }
}

// What the last frame holds beyond the output stays in the block.
void ZeldaRenderer::DecodeADPCMFrames(ZeldaVoiceBlock& voice, std::span<s16> output) const
{
  while (!output.empty())
  {
    DecodeADPCMFrame(voice);
    const u32 remaining = voice.remaining.Get();
    // The last frame may hold fewer than 16 samples of the sound, so the count stops at zero
    // instead of wrapping.
    voice.remaining.Set(remaining - std::min(remaining, ADPCM_FRAME_SAMPLES));
    voice.decoded_left = ADPCM_FRAME_SAMPLES;
    TakeDecodedSamples(voice, output);
  }
}

void ZeldaRenderer::DecodeADPCMFrame(ZeldaVoiceBlock& voice) const
{
  // The source type doubles as the size: one header byte, then 16 codes of 2 bits (5 bytes in all)
  // or 4 bits (9 bytes).
  const u32 frame_size = u32(voice.source_type);
  const u8* const frame = FindInARAM(voice.read_address.Get(), frame_size);
  voice.read_address.Set(voice.read_address.Get() + frame_size);
  if (!frame)
  {
    // A missing frame decodes to silence and also clears the history for the next one.
    voice.decoded = {};
    return;
  }

  const Register8 header{frame[0]};
  const s16 scale = s16(1 << header.Bits<4, 4>());
  const s16* const coefficients = &m_adpcm_coefs[2 * header.Bits<0, 4>()];
  const u32 width = voice.source_type == Source::ADPCM4 ? 4 : 2;

  // The new samples replace the old ones in place, so both history values have to be read before
  // the loop.
  s16 yn1 = voice.decoded[ADPCM_FRAME_SAMPLES - 1];
  s16 yn2 = voice.decoded[ADPCM_FRAME_SAMPLES - 2];
  for (u32 i = 0; i < ADPCM_FRAME_SAMPLES; ++i)
  {
    // Whatever its width, a code is a signed fraction of 0x4000.
    const u32 bit = i * width;
    // The left shift brings the code to the top of the byte, and the arithmetic right shift
    // extends its sign. The 4-bit code 0xF becomes -1, then -0x800 after scaling to the fraction;
    // the final shift by 11 leaves -1 times the scale.
    const s32 code = s8(frame[1 + bit / 8] << bit % 8) >> (8 - width);
    const s64 sum =
        s64{scale} * (code << (15 - width)) + yn1 * coefficients[0] + yn2 * coefficients[1];
    voice.decoded[i] = ClampToSample(sum >> ADPCM_SHIFT);
    yn2 = std::exchange(yn1, voice.decoded[i]);
  }
}

const u8* ZeldaRenderer::FindInARAM(u32 address, size_t size) const
{
  if (m_system.IsWii())
    return m_memory.GetPointerForRange(m_aram_base + address, size);

  const DSPManager& dsp = m_system.GetDSP();
  // The whole range has to fit, not just its first byte.
  return address + size <= dsp.GetARAMSize() ? dsp.GetARAMPointer() + address : nullptr;
}
}  // namespace DSP::HLE
