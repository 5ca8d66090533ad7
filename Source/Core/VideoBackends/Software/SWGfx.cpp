/*
 * Serves the common graphics interface with textures in main memory and copies made by the CPU.
 * Scissor changes and clears go on to the rasteriser and the embedded framebuffer without their
 * arguments. The window is optional, and its GL context supplies the surface size.
 */
#include "VideoBackends/Software/SWGfx.h"

#include <algorithm>
#include <utility>

#include "VideoBackends/Software/Framebuffer/CopyRegion.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoBackends/Software/SWTexture.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Present/Presenter.h"

namespace SW
{
SWGfx::SWGfx(std::unique_ptr<SWOGLWindow> window) : m_window(std::move(window)) {}

SurfaceInfo SWGfx::GetSurfaceInfo() const
{
  // Without a window the surface counts as one pixel, and below neither side is let fall to zero.
  if (!m_window)
    return {1, 1, 1.0f};
  const GLContext& context = m_window->GetContext();
  return {std::max(context.GetSurfaceWidth(), 1u), std::max(context.GetSurfaceHeight(), 1u), 1.0f};
}

bool SWGfx::BindBackbuffer(const ClearColor&)
{
  // The test also clears the flag, so it stands first and takes effect even without a window.
  if (g_presenter->TestAndClearSurfaceResized() && m_window)
  {
    GLContext& context = m_window->GetContext();
    context.Update();
    g_presenter->SetBackbuffer(int(context.GetSurfaceWidth()), int(context.GetSurfaceHeight()));
  }
  return true;
}

void SWGfx::ShowImage(const AbstractTexture* texture, const Common::Rect&)
{
  // The cast relies on CreateTexture, which makes every texture here an SWTexture.
  if (!IsHeadless())
    m_window->ShowImage(static_cast<const SWTexture&>(*texture));
}

std::unique_ptr<AbstractTexture> SWGfx::CreateTexture(const TextureConfig& config, std::string_view)
{
  return std::make_unique<SWTexture>(config);
}

std::unique_ptr<AbstractStagingTexture> SWGfx::CreateStagingTexture(StagingTextureType type,
                                                                    const TextureConfig& config)
{
  return std::make_unique<SWStagingTexture>(type, config);
}

void SWGfx::SetScissorRect(const Common::Rect&)
{
  // The rectangle passed in is not used, as the rasteriser works out its own from the registers.
  Rasterizer::UpdateScissorRects();
}

void SWGfx::ClearRegion(const Common::Rect&, bool, bool, bool, u32, u32)
{
  SWEfb::ClearRect();
}

void SWGfx::ScaleTexture(AbstractFramebuffer* dst_framebuffer, const Common::Rect& dst_rect,
                         const AbstractTexture* src_texture, const Common::Rect& src_rect)
{
  const auto& src = static_cast<const SWTexture&>(*src_texture);
  // The framebuffer must have a colour attachment, since it is dereferenced unchecked; a depth
  // attachment is left alone.
  auto& dst = static_cast<SWTexture&>(*dst_framebuffer->GetColorAttachment());
  CopyRegion(src.GetData(0, 0), src_rect, s32(src.GetWidth()), s32(src.GetHeight()),
             dst.GetData(0, 0), dst_rect, s32(dst.GetWidth()), s32(dst.GetHeight()));
}
}  // namespace SW
