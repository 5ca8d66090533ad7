/*
 * Turns speaker data written by the guest into 16-bit samples and hands them to a sink, by default
 * the running stream's mixer. Writes to offset 0 are audio and go through PlaySamples; other
 * writes land in the registers, from which PlaySamples takes format, rate and volume, so these
 * must be set before the data. The ADPCM state carries over from one write to the next.
 */
#include "Core/HW/WiimoteEmu/Speaker.h"

#include <algorithm>
#include <atomic>

#include "AudioCommon/Mixer.h"
#include "AudioCommon/SoundStream.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/System.h"

namespace WiimoteEmu
{
namespace
{
constexpr std::array<s32, 16> STEP_MULTIPLIERS = {1,  3,  5,  7,  9,  11,  13,  15,
                                                  -1, -3, -5, -7, -9, -11, -13, -15};
constexpr std::array<s32, 16> STEP_SCALES = {230, 230, 230, 230, 307, 409, 512, 614,
                                             230, 230, 230, 230, 307, 409, 512, 614};
constexpr s32 MAX_STEP = 0x6000;

struct FormatParameters
{
  u8 format;
  u32 rate_dividend;
  u32 volume_maximum;
};

constexpr std::array FORMATS = {
    FormatParameters{SpeakerUnit::FORMAT_PCM, 12'000'000, 255},
    FormatParameters{SpeakerUnit::FORMAT_ADPCM, 6'000'000, 127},
};

void PushToMixer(u8 index, u32 left, u32 right, std::span<const s16> samples, u32 divisor)
{
  const SoundStream* stream = Core::System::GetInstance().GetSoundStream();
  if (!stream)
    return;
  Mixer& mixer = stream->GetMixer();
  mixer.SetWiimoteSpeakerVolume(index, left, right);
  mixer.PushWiimoteSpeakerSamples(index, samples, divisor);
}

std::atomic<SpeakerUnit::SampleSink> s_sink = PushToMixer;
}  // namespace

// Moves the predictor by an odd number of eighths of the step, then rescales the step for the next
// code. From the initial state, code 7 adds 127 * 15 / 8 = 238 and raises the step to 127 * 614 >>
// 8 = 304. The code must be below 16, the size of both tables.
s16 ADPCMState::Decode(u8 code)
{
  predictor = std::clamp(predictor + step * STEP_MULTIPLIERS[code] / 8, -32768, 32767);
  step = std::clamp((step * STEP_SCALES[code]) >> 8, INITIAL_STEP, MAX_STEP);
  return s16(predictor);
}

void SpeakerUnit::SetSampleSink(SampleSink sink)
{
  s_sink = sink ? sink : PushToMixer;
}

void SpeakerUnit::PlaySamples(const u8* data, int count, float pan)
{
  const u16 rate = u16(m_registers[RATE_REGISTER] | m_registers[RATE_REGISTER + 1] << 8);
  if (!m_enabled || rate == 0 || count <= 0)
    return;
  const u8 format = m_registers[FORMAT_REGISTER];
  const auto parameters = std::ranges::find(FORMATS, format, &FormatParameters::format);
  if (parameters == FORMATS.end())
  {
    LOG_ERROR(IOS_WIIMOTE, "Unknown speaker format {:x}", format);
    return;
  }

  std::array<s16, MAX_SAMPLES> samples;
  std::size_t sample_count = 0;
  // An ADPCM byte gives two samples and a PCM byte one, so 20 bytes cannot overrun the buffer;
  // further bytes are dropped.
  const int bytes = std::min<int>(count, MAX_SAMPLES / 2);
  for (int i = 0; i < bytes; ++i)
  {
    if (format == FORMAT_PCM)
    {
      samples[sample_count++] = s16(s8(data[i]) * 256);
    }
    else
    {
      samples[sample_count++] = m_adpcm.Decode(data[i] >> 4);
      samples[sample_count++] = m_adpcm.Decode(data[i] & 0xF);
    }
  }

  const float p = std::clamp(pan, -1.0f, 1.0f);
  const u32 volume = m_registers[VOLUME_REGISTER];
  // A volume above the format's maximum counts as full. For ADPCM, 64 gives 64 * 256 / 127 = 129,
  // and 127 gives 256, which is capped at 255 below.
  const float v = float(volume) * 256 / float(std::max(parameters->volume_maximum, volume));
  const u32 left = std::min<u32>(u32(std::min(1.0f, 1 - p) * v), 255);
  const u32 right = std::min<u32>(u32(std::min(1.0f, 1 + p) * v), 255);
  // ADPCM at rate 2000 has 6000000 / 2000 = 3000 samples a second, giving 108000000 / 6000 =
  // 18000. A 16-bit rate is far below both dividends, so the quotient is never zero.
  const u32 divisor = 108'000'000 / ((parameters->rate_dividend / rate) * 2);
  s_sink.load()(m_index, left, right, std::span(samples).first(sample_count), divisor);
}

void SpeakerUnit::Reset()
{
  m_registers.fill(0);
  m_adpcm = {};
}

void SpeakerUnit::DoState(PointerWrap& p)
{
  p.Do(m_adpcm.predictor, m_adpcm.step);
  p.Do(m_registers);
}

int SpeakerUnit::Read(u8 bus_address, u8 offset, int count, u8* out)
{
  if (bus_address != SPEAKER_BUS_ADDRESS)
    return 0;
  return ReadRegisters(m_registers, offset, count, out);
}

int SpeakerUnit::Write(u8 bus_address, u8 offset, int count, const u8* in)
{
  if (bus_address != SPEAKER_BUS_ADDRESS)
    return 0;
  if (offset == 0)
  {
    PlaySamples(in, count, float(m_speaker_pan.GetValue() / 100));
    return count;
  }
  return WriteRegisters(m_registers, offset, count, in);
}
}  // namespace WiimoteEmu
