// The two ways in which the cache moves pictures between host textures.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/Rect.h"

class AbstractFramebuffer;
class AbstractPipeline;
class AbstractTexture;

struct DrawSource
{
  const AbstractTexture* texture;
  u32 stage = 0;
  bool linear = false;
};

// Discards the framebuffer's contents and runs the pipeline over a rectangle of it. Only between
// BeginUtilityDrawing and EndUtilityDrawing.
void DrawOver(AbstractFramebuffer& target, const Common::Rect& rect,
              const AbstractPipeline* pipeline, const DrawSource& source);

// Copies between rectangles of one size, in each layer that both textures have.
void CopyLayers(AbstractTexture& dst, const Common::Rect& dst_rect, const AbstractTexture& src,
                const Common::Rect& src_rect);

bool LiesInside(const Common::Rect& rect, const AbstractTexture& texture);
