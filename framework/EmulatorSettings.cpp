/*
 * Opens the emulator's configuration store under one user directory, fills it with the player's
 * choices and takes it down again at the end of the run. Construction adds the base layer that
 * Apply then writes to, so the object has to exist before a request is applied and for as long as
 * the settings are read. Apply first turns the requested back-end names into registered ones, then
 * passes them to the helpers for video, audio and controller ports. Texture dumping and the audio
 * back end go into the volatile layer; the other choices go into the base layer, which is saved on
 * destruction.
 */
#include "framework/EmulatorSettings.h"

#include <fmt/format.h>

#include "AudioCommon/AudioCommon.h"
#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Host/Environment.h"
#include "Common/Logging/LogManager.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/ConfigLoaders/SysConfFile.h"
#include "Core/IOS/SysConf.h"
#include "VideoCommon/VideoBackendBase.h"

namespace lumenforge
{
namespace
{
// Runs once at start-up and again as a config listener, so a later change to either setting takes
// effect during the run.
void ApplyAlertSettings()
{
  Common::SetEnableAlert(Config::Interface::UsePanicHandlers.Get());
  Common::SetAbortOnPanicAlert(Config::Interface::AbortOnPanicAlert.Get());
}

struct Backend
{
  std::string name;
  // What --help calls it.
  std::string alias;
};

std::vector<Backend> ListVideoBackends()
{
  std::vector<Backend> backends;
  // The alias is the first word of the display name, so a back end displayed under two words is
  // also found by the first one alone.
  for (const auto& backend : VideoBackendBase::GetBackendList())
    backends.push_back({backend->GetName(), SplitString(backend->GetDisplayName(), ' ').front()});
  return backends;
}

std::vector<Backend> ListAudioBackends()
{
  std::vector<Backend> backends;
  for (const std::string& name : AudioCommon::GetSoundBackends())
  {
    // Without a space, find returns npos and substr keeps the whole name.
    const std::string first_word = name.substr(0, name.find(' '));
    backends.push_back({name, name == AudioCommon::BACKEND_NONE ? "None" : first_word});
  }
  return backends;
}

// Compares without regard to case and returns the registered name even when the alias matched,
// because that is the form the settings store. The first match wins. The aliases passed over on
// the way become the list in the error message.
std::expected<std::string, std::string> FindBackend(std::string_view kind, std::string_view wanted,
                                                    const std::vector<Backend>& backends)
{
  std::vector<std::string_view> known;
  for (const Backend& backend : backends)
  {
    if (CaseInsensitiveEquals(wanted, backend.name) || CaseInsensitiveEquals(wanted, backend.alias))
      return backend.name;
    known.push_back(backend.alias);
  }
  return std::unexpected(
      fmt::format("unknown {} backend {}; there are {}", kind, wanted, fmt::join(known, ", ")));
}

void ApplyVideo(const FrontendSettings& settings, const std::string& backend)
{
  namespace Graphics = Config::Graphics;
  SetBaseSetting(Config::Core::GFXBackend, backend);
  SetBaseSetting(Config::Display::Fullscreen, settings.fullscreen);
  SetBaseSetting(Graphics::InternalResolution, settings.GetResolution().factor);
  SetBaseSetting(Graphics::MSAA, u32(settings.msaa));
  SetBaseSetting(Graphics::SSAA, settings.ssaa);
  SetBaseSetting(Graphics::MaxAnisotropy, AnisotropicFilteringMode(settings.anisotropy));
  SetBaseSetting(Graphics::VSync, settings.vsync);
  SetBaseSetting(Graphics::AspectRatio, AspectMode(settings.aspect));
  SetBaseSetting(Graphics::wideScreenHack, settings.widescreen_hack);
  SetBaseSetting(Graphics::EFBAccessEnable, settings.efb_access);
  SetBaseSetting(Graphics::EnableMods, settings.enable_mods);

  // For this run only: nothing would turn it off again.
  if (Common::ReadEnvironment("KV_DUMP_TEXTURES"))
    SetVolatileSetting(Graphics::DumpTextures, true);

  // The anisotropy setting is an exponent of two: 0 is printed as 1x, and 4 as 16x.
  fmt::print("[video] {}, {} ({}x), MSAA {}x{}, anisotropy {}x, v-sync {}, EFB access {}\n",
             backend, settings.GetResolution().text, settings.GetResolution().factor, settings.msaa,
             settings.ssaa ? " supersampled" : "", 1 << settings.anisotropy,
             settings.vsync ? "on" : "off", settings.efb_access ? "on" : "off");
}

void ApplyAudio(const FrontendSettings& settings, const std::string& backend)
{
  // config.ini has no key for it, so in the lowest layer one --audio would last for ever.
  if (!backend.empty())
    SetVolatileSetting(Config::DSP::Backend, backend);
  SetBaseSetting(Config::DSP::Muted, settings.mute);
  SetBaseSetting(Config::DSP::Volume, settings.volume);
  // Prints the setting in force rather than the argument, which is empty when no back end was
  // asked for.
  fmt::print("[audio] {}, volume {}%{}\n", Config::DSP::Backend.Get(), settings.volume,
             settings.mute ? ", muted" : "");
}

// A port has a controller when the profile names a device for it. Other kinds of device that the
// player has plugged in by hand stay.
void PlugInControllers(const std::string& user_directory)
{
  using enum SerialInterface::SIDeviceType;
  const auto devices = ReadControllerProfilePorts(user_directory);
  for (size_t port = 0; port < devices.size(); ++port)
  {
    // Reads the value in force across the layers. A port that holds another type is skipped both
    // ways: it neither becomes a Controller when the profile names a device nor None when it
    // doesn't.
    const auto& setting = Config::Core::SIDevice[port];
    if (setting.Get() == None || setting.Get() == Controller)
      SetBaseSetting(setting, devices[port].empty() ? None : Controller);
  }
}
}  // namespace

EmulatorSettings::EmulatorSettings(const std::string& user_directory)
{
  // The root has to be set before the config and log directories are looked up and created beneath
  // it.
  File::SetUserPath(UserPathIndex::RootDir, user_directory);
  File::CreateDirs(File::GetUserPath(UserPathIndex::ConfigDir));
  File::CreateDirs(File::GetUserPath(UserPathIndex::LogsDir));

  InitConfig();
  SetSysConfOpener(OpenSysConfOnNand);
  AddConfigLayer(CreateBaseConfigLoader());
  ConfigManager::CreateInstance();
  Common::Log::LogManager::Init();
  // The handle is kept for the destructor. The listener only hears of later changes, hence the
  // direct call after it.
  m_alert_listener = AddConfigListener(ApplyAlertSettings);
  ApplyAlertSettings();
}

EmulatorSettings::~EmulatorSettings()
{
  // The listener goes first, so that nothing below can call it during the teardown. The layers
  // must be saved before they are cleared, or there would be nothing left to write.
  RemoveConfigListener(m_alert_listener);
  SaveConfigLayers();
  Common::Log::LogManager::Shutdown();
  ConfigManager::DestroyInstance();
  ClearConfigLayers();
}

Outcome EmulatorSettings::Apply(const RunRequest& request)
{
  // Both names are resolved before the first write, so a bad one leaves the settings as they were.
  // If both are unknown, only the graphics error is reported.
  const auto video = FindBackend("graphics", request.settings.backend, ListVideoBackends());
  // No audio back end is a valid choice: the empty name passes through, and ApplyAudio then leaves
  // the back end alone.
  const auto audio = request.audio_backend.empty()
                         ? ""
                         : FindBackend("audio", request.audio_backend, ListAudioBackends());
  if (!video || !audio)
    return std::unexpected(video ? audio.error() : video.error());

  SetBaseSetting(Config::Core::CPUCore, request.UsesStaticCore() ? PowerPC::CPUCore::StaticRecomp
                                                                 : PowerPC::CPUCore::JIT64);
  SetBaseSetting(Config::Core::EnableCheats, request.settings.enable_cheats);
  ApplyVideo(request.settings, *video);
  ApplyAudio(request.settings, *audio);
  PlugInControllers(request.user_directory);
  return {};
}
}  // namespace lumenforge
