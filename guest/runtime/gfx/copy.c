/*
 * Turns copies out of the embedded framebuffer into register loads: the source rectangle, then
 * destination, stride and filter, and last the trigger, which starts the copy with what is set by
 * then. The copies are only queued, so the CPU must call gfx_finish before it reads the result.
 */
#include "runtime/gfx/copy.h"

#include "runtime/gfx/commands.h"

#define TRIGGER_CLAMP_EDGES 0x00003
#define TRIGGER_FORMAT(format) ((format) << 4)
#define TRIGGER_TO_FRAMEBUFFER 0x04000
#define TRIGGER_INTENSITY 0x08000
#define TRIGGER_CONVERT 0x10000
#define UNIT_Y_SCALE 256

// The three samples of the row itself share all 64 parts, so that nothing is blurred.
#define SHARP_FILTER_LOW (22 << 18 | 21 << 12)
// The weights are 21, 22 and 21, which add up to 64; the third one falls into the second register.
#define SHARP_FILTER_HIGH 21

void gfx_set_clear_color(Color color)
{
  gfx_load_bp(BP_CLEAR_ALPHA_RED, color_part(color, ALPHA_PART) << 8 | color_part(color, RED_PART));
  gfx_load_bp(BP_CLEAR_GREEN_BLUE,
              color_part(color, GREEN_PART) << 8 | color_part(color, BLUE_PART));
  gfx_load_bp(BP_CLEAR_DEPTH, FARTHEST_DEPTH);
}

static void set_source(u32 x, u32 y, u32 width, u32 height)
{
  // y lies above ten bits of x, and sizes are sent less one: 64 by 32 becomes 31 << 10 | 63, or
  // 0x7C3F.
  gfx_load_bp(BP_COPY_ORIGIN, y << 10 | x);
  gfx_load_bp(BP_COPY_SIZE, (height - 1) << 10 | (width - 1));
}

static void copy_to(const void* destination, u32 stride, u32 trigger)
{
  // Address and stride count cache lines, so a destination that is not aligned would be rounded
  // down.
  gfx_load_bp(BP_COPY_DESTINATION, physical_address(destination) / CACHE_LINE);
  gfx_load_bp(BP_COPY_STRIDE, stride / CACHE_LINE);
  gfx_load_bp(BP_COPY_Y_SCALE, UNIT_Y_SCALE);
  gfx_load_bp(BP_COPY_FILTERS, SHARP_FILTER_LOW);
  gfx_load_bp(BP_COPY_FILTERS + 1, SHARP_FILTER_HIGH);
  gfx_load_bp(BP_COPY_TRIGGER, trigger | TRIGGER_CLAMP_EDGES);
}

void gfx_copy_to_texture(const Texture* texture, u32 x, u32 y, CopyOptions options)
{
  const u32 scale = options & COPY_HALVED ? 2 : 1;
  // Relies on the intensity formats coming first in the enumeration, up to TEXTURE_IA8.
  const u32 intensity = texture->format <= TEXTURE_IA8 ? TRIGGER_INTENSITY : 0;
  set_source(x, y, texture->width * scale, texture->height * scale);
  // The options are themselves bits of the trigger register and need no translation.
  copy_to(texture->texels, gfx_texture_stride(texture),
          options | TRIGGER_FORMAT(texture->format) | TRIGGER_CONVERT | intensity);
}

void gfx_copy_to_framebuffer(Framebuffer* framebuffer, CopyOptions options)
{
  set_source(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  copy_to(framebuffer, VIDEO_LINE_BYTES, options | TRIGGER_TO_FRAMEBUFFER);
}
