#include "VideoBackends/Software/SWGfx.h"

#include "VideoBackends/Software/Framebuffer/CopyRegion.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoBackends/Software/SWTexture.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"

namespace SW
{
SurfaceInfo SWGfx::GetSurfaceInfo() const
{
  return {1, 1, 1.0f};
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
  auto& dst = static_cast<SWTexture&>(*dst_framebuffer->GetColorAttachment());
  CopyRegion(src.GetData(0, 0), src_rect, s32(src.GetWidth()), s32(src.GetHeight()),
             dst.GetData(0, 0), dst_rect, s32(dst.GetWidth()), s32(dst.GetHeight()));
}
}  // namespace SW
