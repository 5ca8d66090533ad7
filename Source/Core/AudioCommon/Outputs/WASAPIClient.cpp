/*
 * Feeds 16-bit stereo from the mixer to an audio endpoint that it holds exclusively. Start builds
 * a client in two steps, Initialize to agree on the period and Play to hook up the event and
 * launch the thread, and hands it out only if both succeed. The thread then waits for the
 * endpoint's event, fills the whole buffer and releases it. The destructor ends the loop through
 * the running flag and that same event.
 */
#include "AudioCommon/Outputs/WASAPIClient.h"

#include <algorithm>

#include "AudioCommon/Mixer.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/AudioSettings.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace
{
constexpr WORD CHANNELS = 2;
constexpr WORD SAMPLE_BITS = 16;
constexpr WORD FRAME_SIZE = CHANNELS * sizeof(s16);
constexpr GUID PCM_SUBFORMAT = {
    1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Periods are counted in units of 100 ns.
constexpr REFERENCE_TIME MILLISECOND = 10'000;
constexpr DWORD EVENT_TIMEOUT_MS = 1000;
constexpr u32 MESSAGE_DURATION_MS = 6000;

WAVEFORMATEXTENSIBLE MakeFormat(u32 rate)
{
  // A frame is 4 bytes, so 48000 Hz makes 192000 bytes per second. cbSize counts just the bytes
  // that follow the basic WAVEFORMATEX.
  return {.Format = {.wFormatTag = WAVE_FORMAT_EXTENSIBLE,
                     .nChannels = CHANNELS,
                     .nSamplesPerSec = rate,
                     .nAvgBytesPerSec = rate * FRAME_SIZE,
                     .nBlockAlign = FRAME_SIZE,
                     .wBitsPerSample = SAMPLE_BITS,
                     .cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)},
          .Samples = {.wValidBitsPerSample = SAMPLE_BITS},
          .dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT,
          .SubFormat = PCM_SUBFORMAT};
}
}  // namespace

bool HandleWinAPI(std::string_view message, HRESULT result)
{
  if (FAILED(result))
  {
    LOG_ERROR(Audio, "WASAPI: {}: {} ({:08x})", message,
              result == AUDCLNT_E_DEVICE_IN_USE ? "Audio endpoint already in use!"
                                                : GetHResultMessage(result),
              u32(result));
  }
  return SUCCEEDED(result);
}

std::unique_ptr<WASAPIClient> WASAPIClient::Start(const Activator& activate, Mixer& mixer)
{
  std::unique_ptr<WASAPIClient> client(new WASAPIClient(mixer));
  return client->Initialize(activate) && client->Play() ? std::move(client) : nullptr;
}

WASAPIClient::~WASAPIClient()
{
  if (!m_thread.joinable())
    return;
  // The flag is cleared before the event is set, so that the woken thread sees it and need not
  // wait out its timeout. A thread that has already ended by itself still has to be joined.
  m_running = false;
  SetEvent(m_need_data_event.get());
  m_thread.join();
}

bool WASAPIClient::Initialize(const Activator& activate)
{
  if (!HandleWinAPI("Failed to activate IAudioClient", activate(m_client.ReleaseAndGetAddressOf())))
    return false;

  const REFERENCE_TIME latency = Config::Core::AudioLatency.Get() * MILLISECOND;
  REFERENCE_TIME shortest = 0;
  HRESULT result = m_client->GetDevicePeriod(nullptr, &shortest);
  const REFERENCE_TIME period = shortest + latency / CHANNELS;
  LOG_INFO(Audio, "Audio period set to {}", period);
  if (!HandleWinAPI("Failed to obtain device period", result))
    return false;

  result = InitializeWithPeriod(period);
  if (result == AUDCLNT_E_UNSUPPORTED_FORMAT)
  {
    OSD::AddMessage("Your current audio device doesn't support 16-bit 48000 hz PCM audio. WASAPI "
                    "exclusive mode won't work.",
                    MESSAGE_DURATION_MS);
    return false;
  }
  // The refused client can still name the aligned size, so it is asked before a fresh one replaces
  // it.
  if (result == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED)
  {
    if (!HandleWinAPI("Failed to get aligned buffer size",
                      m_client->GetBufferSize(&m_frames_in_buffer)) ||
        !HandleWinAPI("Failed to reactivate IAudioClient",
                      activate(m_client.ReleaseAndGetAddressOf())))
    {
      return false;
    }
    // Turns frames into units of 100 ns: 480 frames at 48000 Hz are 100000 units, or 10 ms. Adding
    // 0.5 makes the cast round to the nearest.
    const double aligned = 1000.0 * MILLISECOND * m_frames_in_buffer / m_mixer.GetSampleRate();
    result = InitializeWithPeriod(REFERENCE_TIME(aligned + 0.5) + latency);
  }
  return HandleWinAPI("Failed to initialize IAudioClient", result);
}

HRESULT WASAPIClient::InitializeWithPeriod(REFERENCE_TIME period)
{
  const WAVEFORMATEXTENSIBLE format = MakeFormat(m_mixer.GetSampleRate());
  // Exclusive event-driven mode wants the buffer's length and the period to be equal, hence the
  // same value twice.
  return m_client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE,
                              AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                              period, period, &format.Format, nullptr);
}

bool WASAPIClient::Play()
{
  // An auto-reset event: each wake-up of the thread uses up one signal.
  m_need_data_event.reset(CreateEventExW(nullptr, nullptr, 0, EVENT_ALL_ACCESS));
  if (!HandleWinAPI("Failed to get buffer size from IAudioClient",
                    m_client->GetBufferSize(&m_frames_in_buffer)) ||
      !HandleWinAPI("Failed to get IAudioRenderClient from IAudioClient",
                    m_client->GetService(IID_PPV_ARGS(m_render_client.GetAddressOf()))) ||
      !HandleWinAPI("Failed to set the event of IAudioClient",
                    m_client->SetEventHandle(m_need_data_event.get())) ||
      !HandleWinAPI("Failed to start IAudioClient", m_client->Start()))
  {
    return false;
  }

  LOG_INFO(Audio, "WASAPI: Successfully initialized!");
  // Set before the thread exists, or the loop could see false and quit at once.
  m_running = true;
  m_thread = std::thread(&WASAPIClient::SoundLoop, this);
  return true;
}

// It ends by itself when the endpoint goes away.
void WASAPIClient::SoundLoop()
{
  SetCurrentThreadName("WASAPI Handler");
  BYTE* buffer = nullptr;
  if (FAILED(m_render_client->GetBuffer(m_frames_in_buffer, &buffer)))
    return;
  m_render_client->ReleaseBuffer(m_frames_in_buffer, AUDCLNT_BUFFERFLAGS_SILENT);

  while (true)
  {
    // The result of the wait is ignored. After a timeout GetBuffer is tried all the same, and its
    // failure is what ends the loop for a lost endpoint.
    WaitForSingleObject(m_need_data_event.get(), EVENT_TIMEOUT_MS);
    if (!m_running || FAILED(m_render_client->GetBuffer(m_frames_in_buffer, &buffer)))
      return;
    const DWORD flags = Render({reinterpret_cast<s16*>(buffer), m_frames_in_buffer * CHANNELS});
    m_render_client->ReleaseBuffer(m_frames_in_buffer, flags);
  }
}

// Exclusive mode bypasses the system's volume control.
DWORD WASAPIClient::Render(std::span<s16> samples)
{
  // Mixing goes on at volume 0 as well, so the mixer is asked for the same number of samples
  // whether or not they are heard.
  m_mixer.Mix(samples);
  const s32 percent = Config::DSP::Muted.Get() ? 0 : Config::DSP::Volume.Get();
  if (percent == 0)
    return AUDCLNT_BUFFERFLAGS_SILENT;

  if (percent != 100)
  {
    // Above 100 percent the clamp matters: 30000 at 150 percent would be 45000 and becomes 32767.
    for (s16& sample : samples)
      sample = s16(std::clamp(sample * (percent / 100.0f), -32768.0f, 32767.0f));
  }
  return 0;
}
