// The display interrupts come at 59.94 Hz by the time base, at the top of each field, and leave
// the interrupted code's registers alone.

#include "runtime/console.h"
#include "runtime/video.h"

#define FIELDS 4
// 60000/1001 fields a second.
#define FIELD_TICKS (TIME_BASE_HZ / 1000 * 1001 / 60)
// Five microseconds: a rate of 60 Hz would be out by more in a single field.
#define TOLERANCE (TIME_BASE_HZ / 200000)

static void fields_come_on_time(void)
{
  video_wait_for_field();
  const u64 start = time_base();
  u32 previous_line = VI_BEAM_LINE;
  for (u32 i = 1; i <= FIELDS; ++i)
  {
    video_wait_for_field();
    const u32 line = VI_BEAM_LINE;
    CHECK_NEAR((u32)(time_base() - start), i * FIELD_TICKS, TOLERANCE);
    CHECK_EQUAL(line, previous_line == 1 ? 263 : 1);
    previous_line = line;
  }
}

static void the_beam_sweeps_every_line(void)
{
  u32 highest_line = 0, highest_sample = 0;
  for (const u32 end = video_field_count() + 2; video_field_count() != end;)
  {
    const u32 line = VI_BEAM_LINE, sample = VI_BEAM_SAMPLE;
    CHECK(line != 0 && sample != 0);
    highest_line = line > highest_line ? line : highest_line;
    highest_sample = sample > highest_sample ? sample : highest_sample;
  }
  CHECK_EQUAL(highest_line, 525);
  CHECK_NEAR(highest_sample, 850, 8);
}

// A sample lasts about 36 cycles, and a dispatch of recompiled code may run for thousands: the beam
// must move while one runs.
static void the_beam_moves_between_two_reads(void)
{
  u32 spins = 0;
  for (const u32 first = VI_BEAM_SAMPLE; VI_BEAM_SAMPLE == first && spins < 1000;)
    ++spins;
  CHECK(spins < 50);
}

static void interrupts_preserve_registers(void)
{
  u32 count = 0;
  double sum = 0;
  for (const u32 end = video_field_count() + 1; video_field_count() != end; ++count)
    sum += 1.0 + 0x1p-28;
  CHECK(sum == count * (1.0 + 0x1p-28));
}

int main(void)
{
  video_init();
  fields_come_on_time();
  the_beam_sweeps_every_line();
  the_beam_moves_between_two_reads();
  interrupts_preserve_registers();
  return 0;
}
