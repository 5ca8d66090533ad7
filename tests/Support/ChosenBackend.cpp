/*
 * Runs a video back end under settings made for it: the constructor stores the chosen name, Start
 * fills in the back end's information before initialising it, and the destructor stops the run
 * before it takes the settings down.
 */
#include "Support/ChosenBackend.h"

#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/CoreTiming.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoBackendBase.h"

namespace Support
{
ChosenBackend::ChosenBackend(const std::string& name)
{
  InitConfig();
  SetVolatileSetting(Config::Core::GFXBackend, name);
  ConfigManager::CreateInstance();
}

ChosenBackend::~ChosenBackend()
{
  Stop();
  OSD::ClearMessages();
  ConfigManager::DestroyInstance();
  ClearConfigLayers();
}

bool ChosenBackend::Start(const WindowInfo& window)
{
  VideoBackendBase::PopulateBackendInfo(window);
  return g_video_backend->Initialize(window);
}

void ChosenBackend::Stop()
{
  // Without a graphics object there is nothing to shut down, so the destructor may call this even
  // if Start never ran.
  if (!g_gfx)
    return;
  g_video_backend->Shutdown();
  // Forgets the events that the emulated GPU has registered.
  Core::System::GetInstance().GetCoreTiming().Shutdown();
}
}  // namespace Support
