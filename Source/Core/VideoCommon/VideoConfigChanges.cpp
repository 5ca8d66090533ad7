// Brings the running video objects in line with changed settings, between two frames.

#include <algorithm>

#include "Core/System.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/FreeLook/FreeLookCamera.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Registers/BPFunctions.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
// Compares a snapshot of the active settings with the refreshed ones and turns the difference into
// ConfigChange bits. CheckForConfigChanges drives the work: mods and the cheap updates are handled
// on each call, then the bits decide whether the EFB, the shaders and the viewport are redone. The
// hooks of config_changed get the same bits last, when those objects already match the new
// settings.
u32 FindChanges(const VideoConfig& before, const VideoConfig& after)
{
  // One differing field is enough to yield the bit, so a change of wideScreenHack alone gives
  // ASPECT_RATIO, 1 << 8 or 256.
  const auto flag_if_changed = [&](u32 change, auto... fields) {
    return ((before.*fields != after.*fields) || ...) ? change : 0;
  };

  using namespace ConfigChange;
  return flag_if_changed(MULTISAMPLES, &VideoConfig::MSAA) |
         flag_if_changed(STEREO_MODE, &VideoConfig::StereoMode) |
         flag_if_changed(TARGET_SIZE, &VideoConfig::InternalResolution) |
         flag_if_changed(ANISOTROPY, &VideoConfig::MaxAnisotropy) |
         flag_if_changed(FORCE_TEXTURE_FILTERING, &VideoConfig::ForceTextureFiltering) |
         flag_if_changed(VSYNC, &VideoConfig::VSyncActive) |
         flag_if_changed(BBOX, &VideoConfig::BBoxEnable) |
         flag_if_changed(ASPECT_RATIO, &VideoConfig::AspectRatio,
                         &VideoConfig::SuggestedAspectRatio, &VideoConfig::wideScreenHack) |
         flag_if_changed(POST_PROCESSING_SHADER, &VideoConfig::PostProcessingShader) |
         flag_if_changed(HDR, &VideoConfig::HDROutput);
}

void ReloadShaders()
{
  OSD::AddMessage("Video config changed, reloading shaders.", OSD::Duration::NORMAL);
  // Submitted work may still use the old pipelines, so it has to finish before they are replaced.
  g_gfx->WaitForGPUIdle();
  g_vertex_manager->ForgetCurrentPipeline();
  g_shader_cache->Reload(GetShaderHostConfig());
  g_vertex_manager->NotifyCustomShaderCacheOfHostChange(GetShaderHostConfig());
  g_framebuffer_manager->RecompilePipelines();
}

u32 GetGraphicsModChangeCount(const VideoConfig& config)
{
  return config.graphics_mod_config ? config.graphics_mod_config->GetChangeCount() : 0;
}

void ReloadGraphicsMods(const VideoConfig& old_config)
{
  VideoConfig& config = g_active_video_config;
  // Only the step from off to on loads the mod config here. While mods stay enabled, edits show up
  // as a different change count below.
  if (config.EnableMods && !old_config.EnableMods)
    config.graphics_mod_config = LoadRunningGameModConfig();
  if (config.graphics_mod_config &&
      config.graphics_mod_config->GetChangeCount() != GetGraphicsModChangeCount(old_config))
  {
    g_graphics_mod_manager->Load(*config.graphics_mod_config);
  }
}
}  // namespace

void CheckForConfigChanges()
{
  // Has to be taken before UpdateActiveConfig, or there would be nothing left to compare with.
  const VideoConfig old_config = g_active_video_config;
  UpdateActiveConfig();
  ReloadGraphicsMods(old_config);

  g_vertex_manager->RefreshIndexWriters();
  g_freelook_camera.UpdateConfig();
  g_texture_cache->OnConfigChanged(g_active_video_config);
  // A negative size is passed on as 0.
  if (const s32 size = g_active_video_config.EFBAccessTileSize;
      size != old_config.EFBAccessTileSize)
    g_framebuffer_manager->SetEFBCacheTileSize(std::max(size, 0));

  u32 changes = FindChanges(old_config, g_active_video_config);
  // Compared with what the shader cache was built for, not with old_config, so a difference that
  // none of the fields above reports still reloads the shaders.
  if (GetShaderHostConfig() != g_shader_cache->GetHostConfig())
    changes |= ConfigChange::HOST_CONFIG;
  if (changes == 0)
    return;

  // MULTISAMPLES is in both masks: a change of MSAA alone recreates the framebuffer first and then
  // recompiles the pipelines.
  if (changes & ConfigChange::AFFECTS_EFB)
    g_framebuffer_manager->RecreateEFBFramebuffer(g_active_video_config.InternalResolution);
  if (changes & ConfigChange::AFFECTS_SHADERS)
    ReloadShaders();
  if (changes & ConfigChange::TARGET_SIZE)
    BPFunctions::SetScissorAndViewport();

  Core::System::GetInstance().GetVideoEvents().config_changed.Trigger(changes);
}
