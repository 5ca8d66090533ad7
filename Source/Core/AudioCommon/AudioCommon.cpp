/*
 * Picks an output by name, falls back to a silent one if need be, and keeps its running state and
 * the WAV dumps in step with the settings. The stream lives in Core::System, where the later calls
 * find it again. InitSoundStream comes first, then PostInitSoundStream, which sets the volume and
 * starts the sound; from then on SendAIBuffer feeds the mixer, until ShutdownSoundStream ends the
 * dumps and lets the stream go.
 */
#include "AudioCommon/AudioCommon.h"

#include <fmt/chrono.h>

#include "AudioCommon/Outputs/CubebStream.h"
#include "AudioCommon/Outputs/HostAudio.h"
#include "AudioCommon/Outputs/OpenALStream.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Timer.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/System.h"

namespace AudioCommon
{
namespace
{
std::vector<Backend> ListBackends()
{
  std::vector<Backend> backends = {DescribeBackend<NullSound>(BACKEND_NONE),
                                   DescribeBackend<CubebStream>("Cubeb"),
                                   DescribeBackend<OpenALStream>("OpenAL")};
  AddHostBackends(backends);
  return backends;
}

// Acts only when the setting and the system's flag differ. If StartAudioDump returns early, the
// flag stays false and the next call tries again.
void FollowDumpSetting(Core::System& system)
{
  const bool is_wanted = Config::DSP::DumpAudio.Get();
  if (is_wanted && !system.IsAudioDumpStarted())
    StartAudioDump(system);
  else if (!is_wanted && system.IsAudioDumpStarted())
    StopAudioDump(system);
}
}  // namespace

std::string GetDefaultSoundBackend()
{
  return Config::DSP::Backend.GetDefault();
}

std::vector<std::string> GetSoundBackends()
{
  std::vector<std::string> names;
  for (const Backend& backend : ListBackends())
  {
    if (backend.is_valid())
      names.emplace_back(backend.name);
  }
  return names;
}

std::unique_ptr<SoundStream> CreateSoundStreamForBackend(std::string_view name)
{
  for (const Backend& backend : ListBackends())
  {
    // A backend that is listed but not valid here counts as unknown.
    if (backend.name == name && backend.is_valid())
      return backend.create();
  }
  return nullptr;
}

void InitSoundStream(Core::System& system)
{
  std::string name = Config::DSP::Backend.Get();
  std::unique_ptr<SoundStream> stream = CreateSoundStreamForBackend(name);
  if (!stream)
  {
    // Logged before the name is replaced, or the message would give the default twice.
    LOG_WARNING(Audio, "Unknown backend {}, using {} instead.", name, GetDefaultSoundBackend());
    name = GetDefaultSoundBackend();
    stream = CreateSoundStreamForBackend(name);
  }
  // Covers a default that could not be created as well as an Init that failed.
  if (!stream || !stream->Init())
  {
    LOG_WARNING(Audio, "Could not initialize backend {}, using {} instead.", name, BACKEND_NONE);
    stream = std::make_unique<NullSound>();
    stream->Init();
  }
  system.SetSoundStream(std::move(stream));
}

void PostInitSoundStream(Core::System& system)
{
  // Set before the start, so that a muted run does not begin with sound.
  if (SoundStream* const stream = system.GetSoundStream())
    stream->SetVolume(Config::DSP::Muted.Get() ? 0 : Config::DSP::Volume.Get());
  SetSoundStreamRunning(system, true);
  FollowDumpSetting(system);
}

void ShutdownSoundStream(Core::System& system)
{
  LOG_INFO(Audio, "Shutting down sound stream");
  // StopAudioDump reaches the mixer through the stream, so it has to run before the stream is
  // taken away.
  if (system.IsAudioDumpStarted())
    StopAudioDump(system);
  SetSoundStreamRunning(system, false);
  system.SetSoundStream(nullptr);
  LOG_INFO(Audio, "Done shutting down sound stream");
}

void SetSoundStreamRunning(Core::System& system, bool running)
{
  SoundStream* const stream = system.GetSoundStream();
  if (!stream || running == system.IsSoundStreamRunning())
    return;
  // The flag holds what was last asked for, even if the stream then reports an error.
  system.SetSoundStreamRunning(running);
  if (!stream->SetRunning(running))
    LOG_ERROR(Audio, "Error {} stream.", running ? "starting" : "stopping");
}

void SendAIBuffer(Core::System& system, std::span<const GuestFrame> frames)
{
  SoundStream* const stream = system.GetSoundStream();
  if (!stream)
    return;
  // Done before the push, so the block that finds the setting turned on is already part of the
  // dump.
  FollowDumpSetting(system);
  if (!frames.empty())
    stream->GetMixer().PushSamples(frames);
}

void StartAudioDump(Core::System& system)
{
  SoundStream* const stream = system.GetSoundStream();
  const std::optional<std::tm> now = ToLocalTime(std::time(nullptr));
  if (!stream || !now)
    return;

  const std::string base =
      fmt::format("{}{}_{:%Y-%m-%d_%H-%M-%S}", File::GetUserPath(UserPathIndex::DumpAudioDir),
                  ToPathComponent(ConfigManager::GetInstance().GetGameID()), *now);
  File::CreateFullPath(base);
  stream->GetMixer().StartLogDTKAudio(base + "_dtkdump.wav");
  stream->GetMixer().StartLogDSPAudio(base + "_dspdump.wav");
  // Set whether or not the files could be opened, which the mixer records for each log.
  // FollowDumpSetting therefore does not try again with every block.
  system.SetAudioDumpStarted(true);
}

void StopAudioDump(Core::System& system)
{
  SoundStream* const stream = system.GetSoundStream();
  if (!stream)
    return;
  stream->GetMixer().StopLogDTKAudio();
  stream->GetMixer().StopLogDSPAudio();
  system.SetAudioDumpStarted(false);
}
}  // namespace AudioCommon
