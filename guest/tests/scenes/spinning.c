// Draws the landscape for ever. It says when a frame is half drawn and when it is complete,
// and then leaves a moment for the machine to be stopped.

#include "runtime/console.h"
#include "scenes.h"

static void announce(const char* event, u32 frame)
{
  gfx_finish();
  print("%s %u\n", event, frame);
  for (const u64 end = time_base() + TIME_BASE_HZ / 1000; time_base() < end;)
  {
  }
}

int main(void)
{
  gfx_init();
  prepare_landscape();
  video_wait_for_field();

  for (u32 frame = 0;; ++frame)
  {
    draw_floor();
    announce("half", frame);
    draw_ring(0.6f + frame * TURN_PER_FRAME);
    announce("frame", frame);
    gfx_present();
  }
}
