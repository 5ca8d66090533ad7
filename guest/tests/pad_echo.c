// Prints what the first controller sends, whenever that changes.

#include "runtime/console.h"
#include "runtime/pad.h"
#include "runtime/video.h"

int main(void)
{
  video_init();
  pad_init();
  for (u64 previous = 0;;)
  {
    video_wait_for_field();
    const u64 input = pad_read_raw(0);
    if (input != previous)
      print("%08x %08x\n", (u32)(input >> 32), (u32)input);
    previous = input;
  }
}
