// Where the emulated hardware, which makes sound at its own rates, meets the host's output, which
// asks for it at one rate on a thread of its own. Pushing and mixing neither lock nor allocate.

#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string>

#include "AudioCommon/MixerFifo.h"
#include "AudioCommon/Surround/SurroundDecoder.h"
#include "AudioCommon/WaveFileWriter.h"
#include "Common/Config/ConfigStore.h"

class Mixer
{
public:
  static constexpr size_t WIIMOTES = 4;

  explicit Mixer(u32 sample_rate);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  ~Mixer();

  // At a rate of 0 there is no output: what is pushed goes only to the dumps.
  u32 GetSampleRate() const { return m_sample_rate; }
  void SetSampleRate(u32 sample_rate) { m_sample_rate = sample_rate; }

  // From the emulation. Volumes run from 0 to 255.
  void PushSamples(std::span<const GuestFrame> frames);
  void PushStreamingSamples(std::span<const GuestFrame> frames);
  void PushWiimoteSpeakerSamples(size_t index, std::span<const s16> samples, u32 divisor);
  // Mono, little-endian.
  void PushSkylanderPortalSamples(std::span<const u8> bytes);
  void SetDMAInputSampleRateDivisor(u32 divisor) { m_fifos[DMA].SetDivisor(divisor); }
  void SetStreamInputSampleRateDivisor(u32 divisor) { m_fifos[STREAMING].SetDivisor(divisor); }
  void SetStreamingVolume(u32 left, u32 right);
  void SetWiimoteSpeakerVolume(size_t index, u32 left, u32 right);

  // From the output. They fill interleaved samples, and return the number of frames.
  size_t Mix(std::span<s16> samples);
  size_t MixSurround(std::span<float> samples);
  // For a speaker that is routed to a stream of its own, and therefore left out of Mix. The
  // routing is fixed when the mixer is built, since an input can have only one consumer.
  size_t MixWiimoteSpeaker(size_t index, std::span<s16> samples);
  bool IsWiimoteRouted(size_t index) const { return m_wiimote_routed[index]; }

  void StartLogDTKAudio(const std::string& filename) { StartLog(m_dtk_log, filename); }
  void StartLogDSPAudio(const std::string& filename) { StartLog(m_dsp_log, filename); }
  void StopLogDTKAudio() { StopLog(m_dtk_log); }
  void StopLogDSPAudio() { StopLog(m_dsp_log); }

  // Only the rates and the volumes.
  void DoState(PointerWrap& p);

private:
  enum Input : size_t
  {
    DMA,
    STREAMING,
    FIRST_WIIMOTE,
    PORTAL = FIRST_WIIMOTE + WIIMOTES,
    // Nothing feeds these four.
    FIRST_GBA,
    INPUT_COUNT = FIRST_GBA + 4,
  };

  struct InputLog
  {
    const char* name;
    Input input;
    bool is_on = false;
    WaveFileWriter writer{};
  };

  void RefreshConfig();
  MixerFifo::Playback GetPlayback() const;
  bool IsRouted(size_t input) const;
  void PushAndLog(InputLog& log, std::span<const GuestFrame> frames);
  void StartLog(InputLog& log, const std::string& filename);
  void StopLog(InputLog& log);

  std::array<MixerFifo, INPUT_COUNT> m_fifos;
  u32 m_sample_rate;
  SurroundDecoder m_surround_decoder;
  InputLog m_dtk_log{"DTK", STREAMING};
  InputLog m_dsp_log{"DSP", DMA};

  std::array<bool, WIIMOTES> m_wiimote_routed{};
  std::atomic<float> m_pitch_factor = 1;
  std::atomic<bool> m_fill_gaps = false;
  std::atomic<s32> m_buffer_ms = 0;
  ConfigListenerHandle m_config_listener;
};
