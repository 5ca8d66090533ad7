/*
 * Wraps the host GPU calls that the cache repeats for its draws and copies. DrawOver sets all the
 * state its draw needs except the uniforms, which callers upload beforehand.
 */
#include "VideoCommon/Textures/Cache/Drawing.h"

#include <algorithm>

#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

void DrawOver(AbstractFramebuffer& target, const Common::Rect& rect,
              const AbstractPipeline* pipeline, const DrawSource& source)
{
  g_gfx->SetAndDiscardFramebuffer(&target);
  g_gfx->SetViewportAndScissor(rect);
  g_gfx->SetPipeline(pipeline);
  g_gfx->SetTexture(source.stage, source.texture);
  g_gfx->SetSamplerState(source.stage, source.linear ? RenderState::GetLinearSamplerState()
                                                     : RenderState::GetPointSamplerState());
  g_gfx->DrawCoveringTriangle();
}

void CopyLayers(AbstractTexture& dst, const Common::Rect& dst_rect, const AbstractTexture& src,
                const Common::Rect& src_rect)
{
  // Copies level 0 only. With two layers against one, just layer 0 is copied.
  for (u32 layer = 0; layer < std::min(dst.GetLayers(), src.GetLayers()); ++layer)
    dst.CopyRectangleFromTexture(&src, src_rect, layer, 0, dst_rect, layer, 0);
}

bool LiesInside(const Common::Rect& rect, const AbstractTexture& texture)
{
  // Clamping alters a rectangle that sticks out: a right edge of 700 becomes 640 in a texture 640
  // wide, so the two differ.
  return rect.ClampedTo(texture.GetRect()) == rect;
}
