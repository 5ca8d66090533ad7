// An audio output of the host, together with the mixer that it plays.

#pragma once

#include <memory>

#include "AudioCommon/Mixer.h"

class SoundStream
{
public:
  static constexpr u32 SAMPLE_RATE = 48000;

  virtual ~SoundStream() = default;

  virtual bool Init() { return false; }
  virtual void SetVolume([[maybe_unused]] int percent) {}
  virtual bool SetRunning([[maybe_unused]] bool running) { return false; }

  Mixer& GetMixer() const { return *m_mixer; }

private:
  const std::unique_ptr<Mixer> m_mixer = std::make_unique<Mixer>(SAMPLE_RATE);
};

// No output at all. Dumps still work.
class NullSound final : public SoundStream
{
public:
  bool Init() override
  {
    GetMixer().SetSampleRate(0);
    return true;
  }
  bool SetRunning(bool) override { return true; }
};
