/*
 * Moves sound from a cubeb input stream to the guest through a ring buffer. The stream's callback
 * pushes samples in with StoreSamples, and the device takes them out with HasSamples and
 * ReadSamples; m_ring_mutex guards the ring and its positions between them. The stream is started
 * and stopped by jobs given to m_worker. Open has to come first, since it fetches the cubeb
 * context without which SetSamplingRate starts no stream.
 */
#include "Core/IOS/USB/Emulated/Microphone/Microphone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cubeb/cubeb.h>

#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/Core.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
namespace
{
constexpr u32 MINIMUM_LATENCY_FRAMES = 16;
constexpr u16 LOUDNESS_BLOCK = 128;

long DataCallback(cubeb_stream*, void* user, const void* input, void*, long frames)
{
  static_cast<Microphone*>(user)->StoreSamples({static_cast<const s16*>(input), size_t(frames)});
  // cubeb takes a smaller count as the end of the stream, so all frames are reported as used even
  // when StoreSamples drops them.
  return frames;
}

void StateCallback(cubeb_stream*, void*, cubeb_state) {}
}  // namespace

Microphone::Microphone(const MicrophoneSampler& sampler, std::string worker_name)
    : m_sampler(sampler), m_worker(std::move(worker_name))
{
}

Microphone::~Microphone()
{
  if (m_stream)
    m_worker.Execute([this] { StreamStop(); });
  if (m_context)
    m_worker.Execute([this] { StreamTerminate(); });
}

void Microphone::Open()
{
  ResetRing();
  m_worker_ready = m_worker.Execute([this] { StreamInit(); });
  if (!m_worker_ready)
  {
    LOG_ERROR(IOS_USB, "Failed to init microphone stream");
    return;
  }
  // Read straight after the job that sets it, so this relies on Execute returning once the job has
  // run.
  if (!m_context)
    return;
  const u32 rate = m_sampler.GetDefaultSamplingRate();
  m_worker.Execute([this, rate] { StreamStart(rate); });
}

void Microphone::SetSamplingRate(u32 rate)
{
  if (m_stream)
    m_worker.Execute([this] { StreamStop(); });
  // Done between stop and start, so that no sample of the old rate is left for the guest.
  ResetRing();
  if (m_context)
    m_worker.Execute([this, rate] { StreamStart(rate); });
}

void Microphone::StreamInit()
{
  m_context = CubebUtils::GetContext();
}

void Microphone::StreamTerminate()
{
  m_context.reset();
}

void Microphone::StreamStart(u32 rate)
{
  cubeb_stream_params params{};
  params.format = CUBEB_SAMPLE_S16LE;
  params.rate = rate;
  params.channels = 1;
  params.layout = CUBEB_LAYOUT_MONO;
  params.prefs = CUBEB_STREAM_PREF_NONE;

  u32 minimum_latency = MINIMUM_LATENCY_FRAMES;
  if (cubeb_get_min_latency(m_context.get(), &params, &minimum_latency) != CUBEB_OK)
  {
    LOG_WARNING(IOS_USB, "Error getting minimum latency");
    // Set again because a failed call may have changed it.
    minimum_latency = MINIMUM_LATENCY_FRAMES;
  }
  const u32 latency = std::max(MINIMUM_LATENCY_FRAMES, minimum_latency);
  const void* device = CubebUtils::GetInputDeviceById(GetInputDeviceId());
  const std::string name = GetStreamName();

  // StoreSamples takes the same lock, so a callback that fires early waits until the ring is sized
  // and the positions are zero.
  std::lock_guard lock(m_ring_mutex);
  if (cubeb_stream_init(m_context.get(), &m_stream, name.c_str(), device, &params, nullptr, nullptr,
                        latency, DataCallback, StateCallback, this) != CUBEB_OK)
  {
    // SetSamplingRate and the destructor test this pointer to decide whether there is a stream to
    // stop.
    m_stream = nullptr;
    LOG_ERROR(IOS_USB, "Error initializing cubeb stream");
    return;
  }
  if (cubeb_stream_start(m_stream) != CUBEB_OK)
  {
    LOG_ERROR(IOS_USB, "Error starting cubeb stream");
    cubeb_stream_destroy(m_stream);
    m_stream = nullptr;
    return;
  }
  m_ring.assign(GetRingSize(), 0);
  m_write_position = m_read_position = m_available = 0;
  LOG_INFO(IOS_USB, "started cubeb stream");
}

void Microphone::StreamStop()
{
  if (cubeb_stream_stop(m_stream) != CUBEB_OK)
    LOG_ERROR(IOS_USB, "Error stopping cubeb stream");
  cubeb_stream_destroy(m_stream);
  m_stream = nullptr;
}

// Sized also without a stream, so that the positions always lie inside it.
void Microphone::ResetRing()
{
  std::lock_guard lock(m_ring_mutex);
  m_ring.assign(GetRingSize(), 0);
  m_write_position = m_read_position = m_available = 0;
}

bool Microphone::HasSamples(u32 count) const
{
  std::lock_guard lock(m_ring_mutex);
  return m_available >= count;
}

u16 Microphone::ReadSamples(u8* destination, u32 size)
{
  std::lock_guard lock(m_ring_mutex);
  u32 written = 0;
  const u32 ring_size = u32(m_ring.size());
  // Copies whole chunks, so a 96-byte request yields 64 bytes, and the samples left over stay in
  // the ring. The ring size is tested because it is the divisor below.
  while (size - written >= CHUNK_SAMPLES * sizeof(s16) && m_available >= CHUNK_SAMPLES &&
         ring_size != 0)
  {
    for (u32 i = 0; i < CHUNK_SAMPLES; ++i)
    {
      const s16 sample = m_ring[(m_read_position + i) % ring_size];
      std::memcpy(destination + written + i * sizeof(s16), &sample, sizeof(s16));
    }
    written += CHUNK_SAMPLES * sizeof(s16);
    m_available -= CHUNK_SAMPLES;
    m_read_position = (m_read_position + CHUNK_SAMPLES) % ring_size;
  }
  return u16(written);
}

u16 Microphone::GetLoudness() const
{
  // Muting stops the measuring, so m_loudness would keep its last level; 0 is reported instead.
  if (m_sampler.IsMuted() || IsMicrophoneMuted())
    return 0;
  return m_loudness.load(std::memory_order_relaxed);
}

void Microphone::StoreSamples(std::span<const s16> samples)
{
  if (Core::GetState(Core::System::GetInstance()) != Core::State::Running || IsMicrophoneMuted())
    return;
  std::lock_guard lock(m_ring_mutex);
  const u32 ring_size = u32(m_ring.size());
  if (!m_sampler.IsSampling() || m_sampler.IsMuted() || ring_size == 0)
    return;

  // Converts decibels to a factor: 20 gives 10, and -6 gives about 0.5.
  const double gain = std::pow(10.0, GetVolumeModifier() / 20.0);
  const bool swap = AreSamplesByteSwapped();
  for (const s16 input : samples)
  {
    // Clamped before the cast, since a double outside the range of s16 has no defined conversion:
    // 30000 at a gain of 10 becomes 32767.
    const s16 sample = s16(std::clamp(std::trunc(input * gain), -32768.0, 32767.0));
    // Measured before the byte swap, while the value is still an amplitude.
    MeasureLoudness(sample);
    m_ring[m_write_position] = swap ? Common::ByteSwap(sample) : sample;
    m_write_position = (m_write_position + 1) % ring_size;
  }
  // When the ring overflows, the oldest samples that are kept come out first.
  m_available = u32(std::min<size_t>(m_available + samples.size(), ring_size));
  // In a full ring the next slot to overwrite holds the oldest sample. With 6100 of 6144 filled,
  // 100 more overwrite 56, and reading resumes right after the newest one.
  if (m_available == ring_size)
    m_read_position = m_write_position;
}

void Microphone::MeasureLoudness(s16 sample)
{
  m_block_min = std::min(m_block_min, sample);
  m_block_max = std::max(m_block_max, sample);
  if (++m_block_count < LOUDNESS_BLOCK)
    return;
  // Negated as an int, because 32768 does not fit in an s16.
  const int peak = std::max(-int(m_block_min), int(m_block_max));
  u16 level = 0;
  // The logarithm of 0 has no finite value, so a silent block keeps level 0.
  if (peak > 0)
  {
    const double db_min = 20.0 * std::log10(1.0 / 32767.0);
    const double db_step = -db_min / LOUDNESS_MAX;
    const double db = 20.0 * std::log10(std::min(peak, 32767) / 32767.0);
    // Spreads about -90.3 dB to 0 dB evenly over 0 to LOUDNESS_MAX: a peak of 1 gives 0, 3277
    // (about -20 dB) gives about 12755, and 32767 gives 16384.
    level = u16(std::clamp((db - db_min) / db_step, 0.0, double(LOUDNESS_MAX)));
  }
  m_loudness.store(level, std::memory_order_relaxed);
  m_block_count = 0;
  m_block_min = 0;
  m_block_max = 0;
}
}  // namespace IOS::HLE::USB
