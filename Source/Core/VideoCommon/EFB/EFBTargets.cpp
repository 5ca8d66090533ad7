/*
 * Creates the set of textures and framebuffers that make up the EFB. One configuration, taken from
 * the scale and the active settings, is handed by value to each step, which alters its copy for
 * the texture it makes. The main targets come first, then the colour resolve target if there is
 * multisampling, then the depth one. If a step fails, the whole set is released and the caller
 * gets null.
 */
#include "VideoCommon/EFB/EFBTargets.h"

#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
TextureConfig WithFormat(TextureConfig config, AbstractTextureFormat format)
{
  config.format = format;
  return config;
}

bool CreateMainTargets(EFBTargets& efb, const TextureConfig& config)
{
  efb.color = g_gfx->CreateTexture(config, "EFB color texture");
  efb.depth =
      g_gfx->CreateTexture(WithFormat(config, EFBTargets::GetDepthFormat()), "EFB depth texture");
  efb.convert_color = g_gfx->CreateTexture(config, "EFB convert color texture");
  if (!efb.color || !efb.depth || !efb.convert_color)
    return false;

  efb.framebuffer = g_gfx->CreateFramebuffer(efb.color.get(), efb.depth.get());
  // Both framebuffers share the one depth texture, so a format conversion can change the colours
  // and leave depth where it is.
  efb.convert_framebuffer = g_gfx->CreateFramebuffer(efb.convert_color.get(), efb.depth.get());
  return efb.framebuffer && efb.convert_framebuffer;
}

bool CreateColorResolveTarget(EFBTargets& efb, TextureConfig config)
{
  // If the device can resolve a region itself, the texture is never drawn into and needs neither
  // the render target flag nor a framebuffer.
  const bool is_drawn_into = !g_backend_info.bSupportsPartialMultisampleResolve;
  config.samples = 1;
  config.flags = is_drawn_into ? TextureConfig::RENDER_TARGET : 0;
  efb.resolved_color = g_gfx->CreateTexture(config, "EFB color resolve texture");
  if (!efb.resolved_color || !is_drawn_into)
    return efb.resolved_color != nullptr;

  efb.color_resolve_framebuffer = g_gfx->CreateFramebuffer(efb.resolved_color.get(), nullptr);
  return efb.color_resolve_framebuffer != nullptr;
}

// Needed even without multisampling: a D24_S8 depth buffer is drawn into this texture when R32F is
// demanded of it, as for a save. The render target flag comes from the caller's configuration.
bool CreateDepthResolveTarget(EFBTargets& efb, TextureConfig config)
{
  config.samples = 1;
  config.format = EFBTargets::DEPTH_COPY_FORMAT;
  efb.resolved_depth = g_gfx->CreateTexture(config, "EFB depth resolve texture");
  if (!efb.resolved_depth)
    return false;

  efb.depth_resolve_framebuffer = g_gfx->CreateFramebuffer(efb.resolved_depth.get(), nullptr);
  return efb.depth_resolve_framebuffer != nullptr;
}
}  // namespace

AbstractTextureFormat EFBTargets::GetDepthFormat()
{
  return HasDriverBug(DriverBug::BrokenFloatDepthBuffer) ? AbstractTextureFormat::D24_S8
                                                         : AbstractTextureFormat::D32F;
}

std::unique_ptr<EFBTargets> EFBTargets::Create(u32 scale)
{
  const TextureConfig config = {.width = EFB_WIDTH * scale,
                                .height = EFB_HEIGHT * scale,
                                .layers = g_active_video_config.IsStereo() ? 2u : 1u,
                                .samples = g_active_video_config.MSAA,
                                .format = COLOR_FORMAT,
                                .flags = TextureConfig::RENDER_TARGET};

  auto efb = std::make_unique<EFBTargets>();
  // The chain stops at the first failure, so later steps never see missing main targets.
  const bool is_complete = CreateMainTargets(*efb, config) &&
                           (!config.IsMultisampled() || CreateColorResolveTarget(*efb, config)) &&
                           CreateDepthResolveTarget(*efb, config);
  return is_complete ? std::move(efb) : nullptr;
}
