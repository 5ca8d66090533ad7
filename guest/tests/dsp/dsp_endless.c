// Boots a microcode that never yields and never answers, and goes on with the CPU's own work: the
// DSP must take no more than its share of the machine's time.

#include "runtime/console.h"
#include "runtime/dsp.h"
#include "runtime/video.h"

// jmp 0x0000, for ever.
static const u16 ENDLESS[16] DMA_ALIGNED = {0x029F, 0x0000};

int main(void)
{
  video_init();
  dsp_boot(ENDLESS, sizeof(ENDLESS));
  for (int field = 0; field < 10; ++field)
    video_wait_for_field();
  CHECK(!dsp_has_mail());
  print("10 fields beside an endless microcode\n");
  return 0;
}
