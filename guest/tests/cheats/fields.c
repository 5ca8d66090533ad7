// Waits for fields for ever, as a game does between them, for the cheat codes' benchmark.

#include "runtime/video.h"

static __attribute__((noinline, noreturn)) void wait_for_ever(void)
{
  for (;;)
    video_wait_for_field();
}

int main(void)
{
  video_init();
  wait_for_ever();
}
