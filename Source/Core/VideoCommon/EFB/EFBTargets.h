// The host textures that hold the embedded framebuffer, at one scale and one sample count.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

struct EFBTargets
{
  static constexpr AbstractTextureFormat COLOR_FORMAT = AbstractTextureFormat::RGBA8;
  // What depth becomes when it is resolved, peeked or saved.
  static constexpr AbstractTextureFormat DEPTH_COPY_FORMAT = AbstractTextureFormat::R32F;
  static AbstractTextureFormat GetDepthFormat();

  // With the active settings' layers and samples. Null on failure.
  static std::unique_ptr<EFBTargets> Create(u32 scale);

  std::unique_ptr<AbstractTexture> color;
  std::unique_ptr<AbstractTexture> depth;
  // A change of pixel format draws into this one, which then trades places with `color`.
  std::unique_ptr<AbstractTexture> convert_color;
  // Only with multisampling.
  std::unique_ptr<AbstractTexture> resolved_color;
  std::unique_ptr<AbstractTexture> resolved_depth;

  std::unique_ptr<AbstractFramebuffer> framebuffer;
  std::unique_ptr<AbstractFramebuffer> convert_framebuffer;
  // Only if the device cannot resolve a part of a texture by itself.
  std::unique_ptr<AbstractFramebuffer> color_resolve_framebuffer;
  std::unique_ptr<AbstractFramebuffer> depth_resolve_framebuffer;
};
