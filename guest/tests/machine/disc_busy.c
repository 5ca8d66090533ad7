// Always has a read and a stream in flight, and keeps a log of when each read ended and of what it
// brought. A save state that loses anything shows in this program's memory.

#include "runtime/console.h"
#include "runtime/disc.h"

#define AUDIO_CONTROL REG32(0xCC006C00)
#define AUDIO_SAMPLE_COUNT REG32(0xCC006C08)

static u32 s_buffer[0x6000] DMA_ALIGNED;
static volatile struct
{
  u64 time;
  u32 samples;
  u32 stream_position;
  u32 sum;
} s_log[256];

int main(void)
{
  const DiscFile file = disc_find("pattern.bin");
  CHECK(disc_enable_streaming() && disc_stream(file));
  AUDIO_CONTROL = 3;

  for (u32 round = 0;; ++round)
  {
    disc_start_read(s_buffer, file.offset + round * 0x12340 % 0x28000, sizeof(s_buffer));
    print("read %u\n", round);
    CHECK(disc_finish());

    const u32 entry = round % COUNT_OF(s_log);
    s_log[entry].time = time_base();
    s_log[entry].samples = AUDIO_SAMPLE_COUNT;
    for (u32 i = 0; i < COUNT_OF(s_buffer); i += 97)
      s_log[entry].sum += s_buffer[i];
    CHECK(disc_command(0xE2010000, 0, 0));
    s_log[entry].stream_position = DISC_RESULT;
  }
}
