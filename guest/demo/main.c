// The program on the demo disc.

#include "runtime/console.h"
#include "runtime/video.h"

static Framebuffer s_picture;

int main(void)
{
  print("Brassvale demo\n");
  video_init();
  video_show(&s_picture);
  for (u32 frame = 0;; ++frame)
  {
    for (u32 y = 0; y < VIDEO_HEIGHT; ++y)
    {
      const u32 luma = 32 + (y + frame) % 192;
      for (u32 x = 0; x < VIDEO_WIDTH / 2; ++x)
        s_picture.pixel_pairs[y][x] = luma << 24 | 90 << 16 | luma << 8 | 150;
    }
    flush_data_cache(&s_picture, sizeof(s_picture));
    video_wait_for_field();
  }
}
