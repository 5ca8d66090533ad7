// The sound of a host input device for the emulated USB microphones: a cubeb input stream, whose
// calls all run on a work thread of their own, fills a ring of 16-bit samples that the guest's
// isochronous transfers drain 32 samples at a time. It also measures loudness.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "AudioCommon/Outputs/CubebUtils.h"
#include "Common/CommonTypes.h"

struct cubeb;
struct cubeb_stream;

namespace IOS::HLE::USB
{
// What the guest has set on the device.
class MicrophoneSampler
{
public:
  virtual ~MicrophoneSampler() = default;
  virtual bool IsSampling() const = 0;
  virtual bool IsMuted() const = 0;
  virtual u32 GetDefaultSamplingRate() const = 0;
};

class Microphone
{
public:
  static constexpr u32 CHUNK_SAMPLES = 32;
  static constexpr u16 LOUDNESS_MAX = 16384;

  Microphone(const MicrophoneSampler& sampler, std::string worker_name);
  virtual ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  // The subclass's answers are read here, so the constructor cannot call this.
  void Open();
  void SetSamplingRate(u32 rate);

  bool HasSamples(u32 count) const;
  // Whole chunks of 32 samples while the room allows; the bytes written.
  u16 ReadSamples(u8* destination, u32 size);
  u16 GetLoudness() const;

  // What the stream delivers, on its thread; tests call it directly.
  void StoreSamples(std::span<const s16> samples);

protected:
  virtual std::string GetInputDeviceId() const = 0;
  virtual std::string GetStreamName() const = 0;
  virtual s16 GetVolumeModifier() const = 0;
  virtual bool AreSamplesByteSwapped() const = 0;
  virtual bool IsMicrophoneMuted() const = 0;
  virtual u32 GetRingSize() const = 0;

private:
  void StreamInit();
  void StreamTerminate();
  void StreamStart(u32 rate);
  void StreamStop();
  void ResetRing();
  void MeasureLoudness(s16 sample);

  const MicrophoneSampler& m_sampler;

  mutable std::mutex m_ring_mutex;
  std::vector<s16> m_ring;
  u32 m_write_position = 0;
  u32 m_read_position = 0;
  u32 m_available = 0;
  u16 m_block_count = 0;
  s16 m_block_min = 0;
  s16 m_block_max = 0;
  std::atomic<u16> m_loudness = 0;

  std::shared_ptr<cubeb> m_context;
  cubeb_stream* m_stream = nullptr;
  bool m_worker_ready = false;
  CubebUtils::CoInitSyncWorker m_worker;
};
}  // namespace IOS::HLE::USB
