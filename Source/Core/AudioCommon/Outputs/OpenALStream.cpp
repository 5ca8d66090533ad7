/*
 * Plays the mixer's output through an OpenAL source that a thread of its own keeps supplied. Init
 * opens the device, makes its context current, picks a sample format, creates the source and then
 * starts the thread; the later steps rely on that current context. The thread takes back played
 * buffers, refills them from the mixer and queues them again. From then on the format and the
 * sample vectors belong to the thread, while the source is also reached from SetVolume and
 * SetRunning.
 */
#include "AudioCommon/Outputs/OpenALStream.h"

#include <algorithm>
#include <limits>

#include "Common/Alert.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/AudioSettings.h"

namespace
{
constexpr size_t MAX_FRAMES_PER_BUFFER = 4096;

const char* GetErrorName(int error)
{
  constexpr const char* NAMES[] = {"AL_INVALID_NAME", "AL_INVALID_ENUM", "AL_INVALID_VALUE",
                                   "AL_INVALID_OPERATION", "AL_OUT_OF_MEMORY"};
  // An error below the first name wraps round to a huge index and so ends as unknown too. For
  // example, 0xA003 gives index 2, AL_INVALID_VALUE.
  const size_t index = error - OpenAL::INVALID_NAME;
  return index < std::size(NAMES) ? NAMES[index] : "UNKNOWN_ERROR";
}

template <typename Integer>
std::span<const std::byte> ToIntegers(std::span<const float> samples, std::vector<Integer>& result,
                                      double full_scale)
{
  using Limits = std::numeric_limits<Integer>;
  // The work is done in double because a float cannot hold 2147483647: a sample of 1.0 scales to
  // 2147483648 and is clamped to that limit. The result must already be as long as the samples,
  // and the returned bytes are a view of it.
  std::ranges::transform(samples, result.begin(), [full_scale](float sample) {
    return Integer(std::clamp<double>(sample * full_scale, Limits::min(), Limits::max()));
  });
  return std::as_bytes(std::span(result));
}
}  // namespace

OpenALStream::~OpenALStream()
{
  // Without a thread Init has not succeeded, and there is no source or context to take down.
  if (!m_thread.joinable())
    return;
  m_run_thread = false;
  m_thread.join();

  m_al.alSourceStop(m_source);
  // A buffer still attached to a source cannot be deleted, so the source lets go of them first.
  m_al.alSourcei(m_source, OpenAL::BUFFER, 0);
  m_al.alDeleteSources(1, &m_source);
  m_al.alDeleteBuffers(BUFFER_COUNT, m_buffers.data());

  OpenAL::Context* const context = m_al.alcGetCurrentContext();
  // The device has to be read from the context before the context is destroyed.
  OpenAL::Device* const device = m_al.alcGetContextsDevice(context);
  m_al.alcMakeContextCurrent(nullptr);
  m_al.alcDestroyContext(context);
  m_al.alcCloseDevice(device);
}

// The source is made before the thread starts, so that nobody can find it half made.
bool OpenALStream::Init()
{
  if (!OpenDevice())
    return false;

  // A latency of 20 ms gives 48 * 20 / 3 = 320 frames per buffer; from 256 ms on the cap of 4096
  // holds. Zero or less counts as 1 ms, or 16 frames.
  const size_t latency_ms = std::max(Config::Core::AudioLatency.Get(), 1);
  m_frames_per_buffer =
      std::min(SAMPLE_RATE / 1000 * latency_ms / BUFFER_COUNT, MAX_FRAMES_PER_BUFFER);
  LOG_INFO(Audio, "Using {} buffers, each with {} audio frames for a total of {}.", BUFFER_COUNT,
           m_frames_per_buffer, BUFFER_COUNT * m_frames_per_buffer);

  m_format = ChooseFormat();
  const size_t samples = m_frames_per_buffer * SurroundDecoder::CHANNELS;
  m_samples_float.resize(samples);
  m_samples_32.resize(samples);
  m_samples_16.resize(samples);

  CreateSource();
  m_run_thread = true;
  m_thread = std::thread(&OpenALStream::SoundLoop, this);
  return true;
}

bool OpenALStream::OpenDevice()
{
  const char* const name = m_al.alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")
                               ? m_al.alcGetString(nullptr, OpenAL::DEFAULT_DEVICE_SPECIFIER)
                               : nullptr;
  if (!name)
  {
    ALERT_WARNING("OpenAL: can't find sound devices");
    return false;
  }
  LOG_INFO(Audio, "Found OpenAL device {}", name);

  OpenAL::Device* const device = m_al.alcOpenDevice(name);
  if (!device)
  {
    ALERT_WARNING("OpenAL: can't open device {0}", name);
    return false;
  }
  OpenAL::Context* const context = m_al.alcCreateContext(device, nullptr);
  if (!context)
  {
    m_al.alcCloseDevice(device);
    ALERT_WARNING("OpenAL: can't create context for device {0}", name);
    return false;
  }
  m_al.alcMakeContextCurrent(context);
  return true;
}

// One family of sound cards plays 5.1 in 32-bit integers without announcing the extension.
OpenALStream::Format OpenALStream::ChooseFormat() const
{
  const char* const renderer = m_al.alGetString(OpenAL::RENDERER);
  const bool is_xfi = renderer && std::string_view(renderer).contains("X-Fi");
  if (!UseDPL2Decoder() || !(is_xfi || m_al.alIsExtensionPresent("AL_EXT_MCFORMATS")))
    return Format::Stereo;
  if (m_al.alIsExtensionPresent("AL_EXT_float32"))
    return Format::SurroundFloat;
  return is_xfi ? Format::Surround32 : Format::Surround16;
}

void OpenALStream::CreateSource()
{
  // Discards an older error, which the first check would otherwise report as its own.
  m_al.alGetError();
  m_al.alGenBuffers(BUFFER_COUNT, m_buffers.data());
  CheckALError("generating buffers");
  m_al.alGenSources(1, &m_source);
  CheckALError("generating sources");
  m_al.alSourcef(m_source, OpenAL::GAIN, m_volume);
}

void OpenALStream::SetVolume(int percent)
{
  m_volume = percent / 100.0f;
  // Before Init there is no source; the stored volume is applied when CreateSource makes one.
  if (m_source != 0)
    m_al.alSourcef(m_source, OpenAL::GAIN, m_volume);
}

bool OpenALStream::SetRunning(bool running)
{
  (running ? m_al.alSourcePlay : m_al.alSourceStop)(m_source);
  return true;
}

void OpenALStream::SoundLoop()
{
  SetCurrentThreadName("Audio thread - openal");
  int queued = 0;
  int next = 0;
  while (m_run_thread)
  {
    queued -= ReclaimBuffers();
    if (queued == BUFFER_COUNT)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Buffers come back in the order they were queued, so once one is free it is the one at next.
    // After 0, 1 and 2 are queued, next is 0 again, the first to finish.
    FillBuffer(m_buffers[next]);
    QueueBuffer(m_buffers[next]);
    ++queued;
    next = (next + 1) % BUFFER_COUNT;
  }
}

int OpenALStream::ReclaimBuffers()
{
  int processed = 0;
  m_al.alGetSourcei(m_source, OpenAL::BUFFERS_PROCESSED, &processed);
  // Keeps the count within the array below.
  processed = std::clamp(processed, 0, BUFFER_COUNT);
  if (processed > 0)
  {
    std::array<u32, BUFFER_COUNT> reclaimed;
    m_al.alSourceUnqueueBuffers(m_source, processed, reclaimed.data());
    CheckALError("unqueuing buffers");
  }
  return processed;
}

void OpenALStream::FillBuffer(u32 buffer)
{
  if (m_format != Format::Stereo)
    return FillSurroundBuffer(buffer);

  // The vector is sized for surround, and stereo uses just its front part.
  const std::span samples = std::span(m_samples_16).first(2 * m_frames_per_buffer);
  GetMixer().Mix(samples);
  m_al.alBufferData(buffer, OpenAL::FORMAT_STEREO_16, samples.data(), int(samples.size_bytes()),
                    SAMPLE_RATE);
}

void OpenALStream::FillSurroundBuffer(u32 buffer)
{
  GetMixer().MixSurround(m_samples_float);
  std::span<const std::byte> data = std::as_bytes(std::span(m_samples_float));
  if (m_format == Format::Surround32)
    data = ToIntegers(m_samples_float, m_samples_32, 2147483648.0);
  else if (m_format == Format::Surround16)
    data = ToIntegers(m_samples_float, m_samples_16, 32767.0);

  const bool is_16_bit = m_format == Format::Surround16;
  m_al.alBufferData(buffer, is_16_bit ? OpenAL::FORMAT_SURROUND_16 : OpenAL::FORMAT_SURROUND_32,
                    data.data(), int(data.size()), SAMPLE_RATE);
  // The format can be refused in spite of ChooseFormat; later buffers are then filled in stereo.
  if (CheckALError("buffering data") == OpenAL::INVALID_ENUM)
  {
    LOG_WARNING(Audio,
                "Unable to set 5.1 surround mode.  Updating OpenAL Soft might fix this issue.");
    m_format = Format::Stereo;
  }
}

// A source that has run dry stops by itself.
void OpenALStream::QueueBuffer(u32 buffer)
{
  m_al.alSourceQueueBuffers(m_source, 1, &buffer);
  CheckALError("queuing buffers");

  // Looked at after queuing, so that a restart has something to play. The very first buffer starts
  // playback here as well.
  int state = 0;
  m_al.alGetSourcei(m_source, OpenAL::SOURCE_STATE, &state);
  if (state != OpenAL::PLAYING)
  {
    m_al.alSourcePlay(m_source);
    CheckALError("occurred resuming playback");
  }
}

int OpenALStream::CheckALError(const char* description) const
{
  const int error = m_al.alGetError();
  if (error != 0)
    LOG_ERROR(Audio, "Error {}: {:08x} {}", description, error, GetErrorName(error));
  return error;
}
