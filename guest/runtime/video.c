/*
 * Sets up the video interface for an interlaced picture and counts fields from its interrupt.
 * video_init has to run before any wait, since it installs the handler that moves the count on.
 * video_show only changes the addresses that the two fields are read from.
 */
#include "runtime/video.h"

#include "runtime/interrupts.h"

#define VI_VERTICAL_TIMING REG16(0xCC002000)
#define VI_DISPLAY_CONFIG REG16(0xCC002002)
#define VI_HORIZONTAL_TIMING_0 REG32(0xCC002004)
#define VI_HORIZONTAL_TIMING_1 REG32(0xCC002008)
#define VI_ODD_BLANKING REG32(0xCC00200C)
#define VI_EVEN_BLANKING REG32(0xCC002010)
#define VI_TOP_FIELD REG32(0xCC00201C)
#define VI_BOTTOM_FIELD REG32(0xCC002024)
#define VI_INTERRUPT(index) REG32(0xCC002030 + 4 * (index))
#define VI_PICTURE REG16(0xCC002048)
#define VI_CLOCK REG16(0xCC00206C)

#define DISPLAY_ENABLE 0x1
#define DISPLAY_RESET 0x2
#define CLOCK_27_MHZ 0
#define ADDRESS_IN_LINES 0x10000000
#define INTERRUPT_ENABLE 0x10000000
#define INTERRUPT_STATUS 0x80000000

#define HALF_LINE_SAMPLES 429
#define FIELD_COUNT 2

#define VERTICAL_TIMING(equalization, lines) ((lines) << 4 | (equalization))
#define HORIZONTAL_TIMING_0(width, burst_start, burst_end)                                         \
  ((burst_start) << 24 | (burst_end) << 16 | (width))
#define HORIZONTAL_TIMING_1(sync, blank_start, blank_end)                                          \
  ((blank_start) << 17 | (blank_end) << 7 | (sync))
#define BLANKING(before, after) ((after) << 16 | (before))
#define PICTURE(width, stride_bytes) ((width) / 16 << 8 | (stride_bytes) / CACHE_LINE)
#define BEAM_POSITION(line, sample) ((line) << 16 | (sample))

static volatile u32 s_field_count;

static void on_video_interrupt(void)
{
  for (u32 i = 0; i < FIELD_COUNT; ++i)
  {
    if (VI_INTERRUPT(i) & INTERRUPT_STATUS)
    {
      // Clears the status and keeps the enable bit and the beam position, so the same comparison
      // fires again in the next frame.
      VI_INTERRUPT(i) &= ~INTERRUPT_STATUS;
      ++s_field_count;
    }
  }
}

void video_init(void)
{
  // The timing is set up in reset, and the display is enabled only once everything is in place.
  VI_DISPLAY_CONFIG = DISPLAY_RESET;
  VI_CLOCK = CLOCK_27_MHZ;
  VI_HORIZONTAL_TIMING_0 = HORIZONTAL_TIMING_0(HALF_LINE_SAMPLES, 71, 105);
  VI_HORIZONTAL_TIMING_1 = HORIZONTAL_TIMING_1(64, 373, 162);
  VI_VERTICAL_TIMING = VERTICAL_TIMING(6, VIDEO_HEIGHT / FIELD_COUNT);
  // Both pairs add up to 27, with one unit moved from after the picture to before it in the other
  // field.
  VI_ODD_BLANKING = BLANKING(24, 3);
  VI_EVEN_BLANKING = BLANKING(25, 2);
  // A field skips every other row, so its stride is two lines, 2560 bytes.
  VI_PICTURE = PICTURE(VIDEO_WIDTH, FIELD_COUNT * VIDEO_LINE_BYTES);

  // The second field begins in the middle of a line.
  VI_INTERRUPT(0) = INTERRUPT_ENABLE | BEAM_POSITION(1, 1);
  VI_INTERRUPT(1) = INTERRUPT_ENABLE | BEAM_POSITION(263, HALF_LINE_SAMPLES + 1);
  VI_DISPLAY_CONFIG = DISPLAY_ENABLE;

  s_field_count = 0;
  interrupt_set_handler(INTERRUPT_VIDEO, on_video_interrupt);
}

void video_show(const Framebuffer* framebuffer)
{
  const u32 address = physical_address(framebuffer);
  VI_TOP_FIELD = ADDRESS_IN_LINES | address / CACHE_LINE;
  // The bottom field starts one row down and so shows the rows that the top field skips.
  VI_BOTTOM_FIELD = ADDRESS_IN_LINES | (address + VIDEO_LINE_BYTES) / CACHE_LINE;
}

u32 video_field_count(void)
{
  return s_field_count;
}

void video_wait_for_field(void)
{
  // Waits for the count to change from its present value, so a field that has already begun does
  // not end the wait.
  wait_while_equal(&s_field_count, s_field_count);
}
