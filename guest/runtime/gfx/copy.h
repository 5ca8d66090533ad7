// Copies out of the embedded framebuffer, which are also the only way to clear it.

#pragma once

#include "runtime/gfx/texture.h"
#include "runtime/video.h"

typedef enum
{
  COPY_PLAIN = 0,
  // The source is twice as wide and as high as the texture.
  COPY_HALVED = 1 << 9,
  // Afterwards the source gets the clear colour and the farthest depth, where writes are on.
  COPY_CLEAR = 1 << 11,
} CopyOptions;

void gfx_set_clear_color(Color color);

// From the rectangle whose top left corner is at an even x and y. The texture has no palette and
// is not compressed; bind it again before drawing with it.
void gfx_copy_to_texture(const Texture* texture, u32 x, u32 y, CopyOptions options);
void gfx_copy_to_framebuffer(Framebuffer* framebuffer, CopyOptions options);
