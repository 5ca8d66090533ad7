// Reads a file by DMA, provokes the drive's errors and streams from the disc.

#include "runtime/console.h"
#include "runtime/disc.h"

// Times and verifies one large read, then checks failing commands, then two queued audio tracks.
// The order in main matters: streaming is enabled before the first read, and the command that
// makes later reads fail comes last.
#define INTERRUPT_CAUSE REG32(0xCC003000)
#define AUDIO_CONTROL REG32(0xCC006C00)
#define DISC_END 0x57058000

enum
{
  CAUSE_DISC = 1 << 2,
  AUDIO_PLAYING_AT_48_KHZ = 3,
  STREAM_IS_PLAYING = 0,
  STREAM_TRACK_START = 2,
};

static u32 s_buffer[0x5000] DMA_ALIGNED;

static void check_read(DiscFile file)
{
  // From the middle of one block of the disc, over a whole one, into a third.
  const u32 first_word = 0x1234;
  // Lets the end of the transfer raise CAUSE_DISC, on which the loop below waits.
  DISC_STATUS = DISC_DONE_MASK;
  const u64 start = time_base();
  disc_start_read(s_buffer, file.offset + first_word * 4, sizeof(s_buffer));
  CHECK(disc_is_busy() && !(INTERRUPT_CAUSE & CAUSE_DISC));
  while (!(INTERRUPT_CAUSE & CAUSE_DISC))
  {
  }

  const u32 milliseconds = (time_base() - start) / (TIME_BASE_HZ / 1000);
  CHECK(milliseconds >= 35 && milliseconds < 120);
  // The drive's registers move with the transfer: the address ends just past the buffer and the
  // length counts down to 0.
  CHECK_EQUAL(DISC_DMA_ADDRESS, physical_address(s_buffer) + sizeof(s_buffer));
  CHECK_EQUAL(DISC_DMA_LENGTH, 0);
  CHECK(disc_finish());
  CHECK(!(INTERRUPT_CAUSE & CAUSE_DISC));

  for (u32 i = 0; i < COUNT_OF(s_buffer); ++i)
    CHECK_EQUAL(s_buffer[i], (first_word + i) * 2654435761u);
}

static void check_errors(void)
{
  CHECK(disc_read(s_buffer, 0, 0));
  // 32 bytes from 28 before the end reach 4 bytes too far.
  CHECK(!disc_read(s_buffer, DISC_END - 28, 32));
  CHECK_EQUAL(disc_take_error(), 0x052100);
  // Taking the error has cleared it.
  CHECK_EQUAL(disc_take_error(), 0);
  // The same call succeeded in main before any read, and must be refused now.
  CHECK(!disc_enable_streaming());
  CHECK_EQUAL(disc_take_error(), 0x052402);
}

static u32 stream_status(u32 subcommand)
{
  CHECK(disc_command(0xE2000000 | subcommand << 16, 0, 0));
  return DISC_RESULT;
}

// Two tracks of 100 blocks, which last 58 ms each.
static void check_streaming(DiscFile file)
{
  const DiscFile first = {file.offset, 3200};
  const DiscFile second = {file.offset + 0x8000, 3200};
  CHECK(disc_stream(first) && disc_stream(second));
  AUDIO_CONTROL = AUDIO_PLAYING_AT_48_KHZ;
  const u64 start = time_base();

  // The drive reports the track's start in words, hence the division by 4.
  while (stream_status(STREAM_TRACK_START) == first.offset / 4)
  {
  }
  CHECK_EQUAL(stream_status(STREAM_TRACK_START), second.offset / 4);
  // An empty track asks the drive to stop when the current one ends, so the second still plays in
  // full.
  CHECK(disc_stream((DiscFile){0, 0}));
  while (stream_status(STREAM_IS_PLAYING))
  {
  }

  const u32 milliseconds = (time_base() - start) / (TIME_BASE_HZ / 1000);
  // Two tracks of 58.3 ms make 116.7, which the division cuts to 116. The rest allows for delay in
  // starting and polling.
  CHECK(milliseconds >= 116 && milliseconds <= 122);
}

int main(void)
{
  const DiscFile file = disc_find("pattern.bin");
  CHECK_EQUAL(file.size, 0x40000);
  CHECK(disc_enable_streaming());

  check_read(file);
  check_errors();
  check_streaming(file);

  CHECK(disc_command(0xE3000000, 0, 0));
  CHECK(!disc_read(s_buffer, 0, 32));
  CHECK_EQUAL(disc_take_error(), 0x04020400);
  return 0;
}
