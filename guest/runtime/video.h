// The television picture: NTSC, 640 by 480, interlaced, at 59.94 fields a second.

#pragma once

#include "runtime/hardware.h"

#define VIDEO_WIDTH 640
#define VIDEO_HEIGHT 480
#define VIDEO_LINE_BYTES (VIDEO_WIDTH * 2)

#define VI_BEAM_LINE REG16(0xCC00202C)
#define VI_BEAM_SAMPLE REG16(0xCC00202E)

// Each word holds two pixels: Y0, Cb, Y1, Cr.
typedef struct
{
  u32 pixel_pairs[VIDEO_HEIGHT][VIDEO_WIDTH / 2];
} DMA_ALIGNED Framebuffer;

// Starts the timing and the interrupt at the top of each field. Nothing is shown yet.
void video_init(void);

// Takes effect with the next field. What the processor has drawn must be flushed from its cache.
void video_show(const Framebuffer* framebuffer);

// The fields begun since video_init.
u32 video_field_count(void);
void video_wait_for_field(void);
