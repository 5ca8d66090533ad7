/*
 * Records settings as pairs of location and text, and puts such a record back into a layer for
 * playback.
 */
#include "Core/ConfigLoaders/MovieConfigLoader.h"

#include "Core/Config/AudioSettings.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Config/TimingSettings.h"

namespace Movie
{
RecordedSettings CaptureSettings()
{
  const auto capture = [](const auto&... settings) {
    // The pack expands to one pair for each argument, whatever the setting's type, since all
    // values are turned into text.
    return RecordedSettings{{settings.GetLocation(), ToSettingText(settings.Get())}...};
  };

  using namespace Config::Core;
  using namespace Config::Graphics;
  // UseFMA has to be among them: its default comes from the host's CPU, so it could differ on the
  // machine that plays the movie.
  return capture(CPUCore, CPUThread, MMU, JITFollowBranch, Config::Session::UseFMA, OverclockEnable,
                 Overclock, VIOverclockEnable, VIOverclock, SyncGPU, DSPHLE, FastDiscSpeed,
                 SelectedLanguage, EFBAccessEnable, EFBToTextureEnable, XFBToTextureEnable,
                 ImmediateXFBEnable);
}
}  // namespace Movie

MovieConfigLoader::MovieConfigLoader(Movie::RecordedSettings settings)
    : ConfigLayerLoader(ConfigLayerId::Movie), m_settings(std::move(settings))
{
}

void MovieConfigLoader::Load(ConfigLayer& layer)
{
  for (const auto& [location, text] : m_settings)
    layer.SetValue(location, text);
}
