/*
 * Plays the mixer's sound through cubeb, whose callbacks pull as many frames as the library wants.
 * Init opens the main stream and then those of the routed remotes, SetRunning starts and stops
 * them together, and the destructor closes them. All of that runs on m_worker while the caller
 * waits; the callbacks do not go through it and only talk to the mixer.
 */
#include "AudioCommon/Outputs/CubebStream.h"

#include <algorithm>

#include <cubeb/cubeb.h>

#include "Common/Logging/Log.h"
#include "Core/Config/AudioSettings.h"
#include "Core/System.h"

namespace
{
constexpr u32 MIN_LATENCY_FRAMES = 512;

constexpr cubeb_stream_params STEREO = {CUBEB_SAMPLE_S16LE, SoundStream::SAMPLE_RATE, 2,
                                        CUBEB_LAYOUT_STEREO, CUBEB_STREAM_PREF_NONE};
constexpr cubeb_stream_params SURROUND = {CUBEB_SAMPLE_FLOAT32LE, SoundStream::SAMPLE_RATE,
                                          SurroundDecoder::CHANNELS, CUBEB_LAYOUT_3F2_LFE,
                                          CUBEB_STREAM_PREF_NONE};

template <typename Sample>
std::span<Sample> AsSamples(void* buffer, long frames, const cubeb_stream_params& format)
{
  // The library counts frames, the mixer's spans count samples: 512 stereo frames are 1024
  // samples.
  return {static_cast<Sample*>(buffer), size_t(frames) * format.channels};
}

long PlayStereo(cubeb_stream*, void* mixer, const void*, void* buffer, long frames)
{
  static_cast<Mixer*>(mixer)->Mix(AsSamples<s16>(buffer, frames, STEREO));
  // The full count is returned even when the inputs had nothing to play, as cubeb takes a smaller
  // one for the end of the stream.
  return frames;
}

long PlaySurround(cubeb_stream*, void* mixer, const void*, void* buffer, long frames)
{
  static_cast<Mixer*>(mixer)->MixSurround(AsSamples<float>(buffer, frames, SURROUND));
  return frames;
}

// The format is taken by value because the library wants a pointer to parameters that are not
// const. A null result means that the stream could not be opened.
cubeb_stream* OpenStream(cubeb* context, const std::string& name, cubeb_devid device,
                         cubeb_stream_params format, cubeb_data_callback play, void* user)
{
  u32 latency = 0;
  if (cubeb_get_min_latency(context, &format, &latency) != CUBEB_OK)
    LOG_ERROR(Audio, "Error getting minimum latency");
  LOG_INFO(Audio, "Minimum latency: {} frames", latency);

  const auto ignore_state = [](cubeb_stream*, void*, cubeb_state) {};
  cubeb_stream* stream = nullptr;
  const int result =
      cubeb_stream_init(context, &stream, name.c_str(), nullptr, nullptr, device, &format,
                        std::max(latency, MIN_LATENCY_FRAMES), play, ignore_state, user);
  return result == CUBEB_OK ? stream : nullptr;
}
}  // namespace

void CubebStream::StreamCloser::operator()(cubeb_stream* stream) const
{
  cubeb_stream_stop(stream);
  cubeb_stream_destroy(stream);
}

CubebStream::~CubebStream()
{
  m_worker.Execute([this] {
    // The streams go first, since a cubeb context has to outlive them. If the worker refuses the
    // function, it refused to open anything as well.
    m_stream.reset();
    for (Route& route : m_routes)
      route.stream.reset();
    m_context.reset();
  });
}

bool CubebStream::Init()
{
  m_worker.Execute([this] {
    OpenMainStream();
    // The routes use the context that OpenMainStream obtains, so they come second.
    if (!m_stream || !Core::System::GetInstance().IsWii())
      return;
    for (size_t wiimote = 0; wiimote < Mixer::WIIMOTES; ++wiimote)
    {
      if (GetMixer().IsWiimoteRouted(wiimote))
        OpenRoute(wiimote);
    }
  });
  // Still null if the worker did not run the function. A route that failed is only logged and does
  // not count here.
  return m_stream != nullptr;
}

void CubebStream::OpenMainStream()
{
  m_context = CubebUtils::GetContext();
  if (!m_context)
    return;
  const bool is_stereo = !UseDPL2Decoder();
  // The null device stands for the system's default. The callback and the format are chosen by the
  // same test, as each callback casts the buffer to its own sample type.
  m_stream.reset(OpenStream(m_context.get(), "Corvane Audio Output", nullptr,
                            is_stereo ? STEREO : SURROUND, is_stereo ? PlayStereo : PlaySurround,
                            &GetMixer()));
}

void CubebStream::OpenRoute(size_t wiimote)
{
  const auto play = [](cubeb_stream*, void* user, const void*, void* buffer, long frames) {
    const Route& route = *static_cast<Route*>(user);
    route.mixer->MixWiimoteSpeaker(route.wiimote, AsSamples<s16>(buffer, frames, STEREO));
    return frames;
  };
  const cubeb_devid device =
      CubebUtils::GetOutputDeviceById(Config::Core::WiimoteAudioOutputDevice[wiimote].Get());

  // The callback is given the route's address, which stays valid because m_routes is a fixed
  // array. Mixer and index are filled in before the stream exists.
  Route& route = m_routes[wiimote] = {&GetMixer(), wiimote};
  route.stream.reset(OpenStream(m_context.get(),
                                fmt::format("Corvane Wiimote {} Audio", wiimote + 1), device,
                                STEREO, play, &route));
  if (!route.stream)
    LOG_ERROR(Audio, "Failed to create Cubeb stream for Wiimote {} audio routing", wiimote + 1);
}

void CubebStream::SetVolume(int percent)
{
  // Turns 50 into 0.5, and for the main stream only.
  m_worker.Execute([&] { cubeb_stream_set_volume(m_stream.get(), percent / 100.0f); });
}

bool CubebStream::SetRunning(bool running)
{
  bool succeeded = false;
  m_worker.Execute([&] {
    const auto change = running ? cubeb_stream_start : cubeb_stream_stop;
    // The main stream alone decides the result, which stays false if the worker refuses.
    succeeded = change(m_stream.get()) == CUBEB_OK;
    for (const Route& route : m_routes)
    {
      if (route.stream)
        change(route.stream.get());
    }
  });
  return succeeded;
}
