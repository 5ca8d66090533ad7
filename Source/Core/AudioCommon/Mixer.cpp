/*
 * Keeps the sound of eleven inputs in one MixerFifo each and adds them up when the output asks.
 * The push functions fill the queues from the emulation's side, and those for DMA and streaming
 * also write to a dump while it is on. Mix and its variants drain the queues from the output's
 * side, using a Playback put together anew for each call from values that RefreshConfig keeps
 * current.
 */
#include "AudioCommon/Mixer.h"

#include <algorithm>
#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/System.h"

namespace
{
constexpr u32 MAX_VOLUME = 255;

MixerFifo ConsoleInput(u32 rate)
{
  // A fifo holds its rate as dividend over divisor, so 32000 Hz becomes 108,000,000 / 3375.
  return {SAMPLE_RATE_DIVIDEND, SAMPLE_RATE_DIVIDEND / rate};
}

MixerFifo GBAInput()
{
  constexpr u32 GBA_CLOCK = 16'777'216;
  return {GBA_CLOCK, GBA_CLOCK / 65536};
}

u32 GetSurroundBlockSize()
{
  constexpr u32 SIZES[] = {512, 1024, 2048, 4096};
  const u32 quality = Config::Core::DPL2Quality.Get();
  // A setting beyond the table gives the default instead of a read past its end.
  return SIZES[quality < std::size(SIZES) ? quality : Config::Core::DPL2Quality.GetDefault()];
}
}  // namespace

// The fifos stand in the order of Input. As m_config_listener is the last member, the atomics that
// its callback writes already exist when it is registered.
Mixer::Mixer(u32 sample_rate)
    : m_fifos{ConsoleInput(32000), ConsoleInput(48000), ConsoleInput(3000), ConsoleInput(3000),
              ConsoleInput(3000),  ConsoleInput(3000),  ConsoleInput(8000), GBAInput(),
              GBAInput(),          GBAInput(),          GBAInput()},
      m_sample_rate(sample_rate), m_surround_decoder(GetSurroundBlockSize()),
      m_config_listener(AddConfigListener([this] { RefreshConfig(); }))
{
  for (size_t i = 0; i < WIIMOTES; ++i)
  {
    m_wiimote_routed[i] = Config::Core::WiimoteAudioRoutingEnabled.Get() &&
                          Config::Core::WiimoteAudioOutputEnabled[i].Get();
  }
  RefreshConfig();
  // Built here, the window does not depend on the rounding mode of whatever guest is running.
  MixerFifo::GetWindow();
  LOG_INFO(AI, "Mixer is initialized");
}

Mixer::~Mixer()
{
  // The callback holds this, so it must be gone before the members are.
  RemoveConfigListener(m_config_listener);
}

void Mixer::RefreshConfig()
{
  const float speed = Config::Core::EmulationSpeed.Get();
  // A speed of 0 gives a factor of 1, as does preserved pitch. At 0.5 the inputs are consumed at
  // half their rate and sound an octave lower.
  m_pitch_factor = speed > 0 && !Config::Core::AudioPreservePitch.Get() ? speed : 1;
  m_fill_gaps = Config::Core::AudioFillGaps.Get();
  m_buffer_ms = Config::Core::AudioBufferSize.Get();
}

MixerFifo::Playback Mixer::GetPlayback() const
{
  // Outside the running state an empty queue gives silence; otherwise a pause would go on
  // repeating the last sound until it had faded.
  const bool is_running = Core::GetState(Core::System::GetInstance()) == Core::State::Running;
  return {m_sample_rate, m_pitch_factor, m_buffer_ms, m_fill_gaps && is_running};
}

void Mixer::PushSamples(std::span<const GuestFrame> frames)
{
  PushAndLog(m_dsp_log, frames);
}

void Mixer::PushStreamingSamples(std::span<const GuestFrame> frames)
{
  PushAndLog(m_dtk_log, frames);
}

void Mixer::PushAndLog(InputLog& log, std::span<const GuestFrame> frames)
{
  MixerFifo& fifo = m_fifos[log.input];
  if (m_sample_rate != 0)
  {
    for (const GuestFrame& frame : frames)
      fifo.Push(frame.left, frame.right);
  }
  // The dump gets the frames as they came, with divisor and volumes beside them, and does not
  // depend on there being an output.
  if (log.is_on)
  {
    log.writer.AddStereoSamplesBE(frames, fifo.GetDivisor(), fifo.GetLeftVolume(),
                                  fifo.GetRightVolume());
  }
}

void Mixer::PushWiimoteSpeakerSamples(size_t index, std::span<const s16> samples, u32 divisor)
{
  if (index >= WIIMOTES)
    return;
  MixerFifo& fifo = m_fifos[FIRST_WIIMOTE + index];
  // Kept even without an output, so the fifo's rate is right if one is set later.
  fifo.SetDivisor(divisor);
  if (m_sample_rate == 0)
    return;
  for (const s16 sample : samples)
    fifo.Push(sample, sample);
}

void Mixer::PushSkylanderPortalSamples(std::span<const u8> bytes)
{
  if (m_sample_rate == 0)
    return;
  // The bound leaves out an odd last byte. The bytes 0x34 and 0x12 make the sample 0x1234.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
  {
    const s16 sample = s16(bytes[i] | bytes[i + 1] << 8);
    m_fifos[PORTAL].Push(sample, sample);
  }
}

void Mixer::SetStreamingVolume(u32 left, u32 right)
{
  m_fifos[STREAMING].SetVolume(std::min(left, MAX_VOLUME), std::min(right, MAX_VOLUME));
}

void Mixer::SetWiimoteSpeakerVolume(size_t index, u32 left, u32 right)
{
  if (index < WIIMOTES)
    m_fifos[FIRST_WIIMOTE + index].SetVolume(left, right);
}

bool Mixer::IsRouted(size_t input) const
{
  // The range is tested first, since IsWiimoteRouted indexes its array unchecked and a smaller
  // input would wrap in the subtraction.
  return input >= FIRST_WIIMOTE && input < PORTAL && IsWiimoteRouted(input - FIRST_WIIMOTE);
}

size_t Mixer::Mix(std::span<s16> samples)
{
  // The fifos add to what is already there, and one that was never fed adds nothing, so the buffer
  // has to start out silent.
  std::ranges::fill(samples, 0);
  const MixerFifo::Playback playback = GetPlayback();
  for (size_t input = 0; input < INPUT_COUNT; ++input)
  {
    if (!IsRouted(input))
      m_fifos[input].Mix(samples, playback);
  }
  return samples.size() / 2;
}

size_t Mixer::MixWiimoteSpeaker(size_t index, std::span<s16> samples)
{
  if (index >= WIIMOTES)
    return 0;
  std::ranges::fill(samples, 0);
  m_fifos[FIRST_WIIMOTE + index].Mix(samples, GetPlayback());
  return samples.size() / 2;
}

size_t Mixer::MixSurround(std::span<float> samples)
{
  constexpr size_t CHANNELS = SurroundDecoder::CHANNELS;
  std::array<s16, 2 * SurroundDecoder::MAX_FRAMES_NEEDED> scratch;

  const size_t frames = samples.size() / CHANNELS;
  for (size_t done = 0; done < frames; done += SurroundDecoder::MAX_REQUEST)
  {
    const size_t slice = std::min(frames - done, SurroundDecoder::MAX_REQUEST);
    // Working in slices of at most MAX_REQUEST lets a fixed scratch buffer serve requests of any
    // length. The decoder is asked each time how many stereo frames it needs, as that may differ
    // from the number it gives back.
    const size_t needed = m_surround_decoder.QueryFramesNeededForSurroundOutput(slice);
    const std::span stereo = std::span(scratch).first(2 * needed);
    Mix(stereo);
    m_surround_decoder.PutFrames(stereo);
    m_surround_decoder.ReceiveFrames(samples.subspan(done * CHANNELS, slice * CHANNELS));
  }
  return frames;
}

void Mixer::StartLog(InputLog& log, const std::string& filename)
{
  // A second start leaves the running dump and its file alone.
  if (log.is_on)
  {
    LOG_WARNING(Audio, "{} Audio logging has already been started", log.name);
    return;
  }
  log.is_on = log.writer.Start(filename, m_fifos[log.input].GetDivisor());
  if (!log.is_on)
    log.writer.Stop();
  LOG_NOTICE(Audio, "{} {} Audio logging", log.is_on ? "Starting" : "Unable to start", log.name);
}

void Mixer::StopLog(InputLog& log)
{
  // Reads and clears the flag at once, so PushAndLog finds the log off before its writer is
  // stopped.
  if (!std::exchange(log.is_on, false))
  {
    LOG_WARNING(Audio, "{} Audio logging has already been stopped", log.name);
    return;
  }
  log.writer.Stop();
  LOG_NOTICE(Audio, "Stopping {} Audio logging", log.name);
}

void Mixer::DoState(PointerWrap& p)
{
  p.Do(m_fifos);
}
