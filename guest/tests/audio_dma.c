// Audio RAM keeps what its DMA brings, and both DMA engines take their time and interrupt.

#include "runtime/audio.h"
#include "runtime/console.h"
#include "runtime/string.h"

#define ARAM_INFO REG16(0xCC005012)
#define ARAM_KIND_MIRRORED 4

#define CPU_TICKS_PER_COUNT 12
#define ARAM_TICKS_PER_BLOCK 246
#define AUDIO_CLOCK 108000000
#define SAMPLES_PER_BLOCK 8
// Five microseconds.
#define TOLERANCE (TIME_BASE_HZ / 200000)
// Recompiled code looks at the clock only once per cycle budget, so that an interrupt may come that
// much later there; its build of this program sets the budget.
#ifndef CYCLE_BUDGET
#define CYCLE_BUDGET 0
#endif
#define LATENESS (CYCLE_BUDGET / CPU_TICKS_PER_COUNT)

static u32 s_source[4096] DMA_ALIGNED;
static u32 s_copy[4096] DMA_ALIGNED;

static volatile u32 s_interrupt_count;
static volatile u32 s_interrupt_time;

static void on_interrupt(void)
{
  s_interrupt_time = (u32)time_base();
  ++s_interrupt_count;
}

static void wait_for_interrupts(u32 count)
{
  while (s_interrupt_count < count)
  {
  }
}

static void check_aram(u32 address, const void* expected, u32 size)
{
  memset(s_copy, 0xEE, sizeof(s_copy));
  flush_data_cache(s_copy, sizeof(s_copy));
  aram_read(s_copy, address, size);
  CHECK(memcmp(s_copy, expected, size) == 0);
}

static void aram_keeps_data(void)
{
  for (u32 i = 0; i < COUNT_OF(s_source); ++i)
    s_source[i] = i * 0x9E3779B9;

  aram_write(0x1000, s_source, sizeof(s_source));
  check_aram(0x1000, s_source, sizeof(s_source));
  check_aram(0x1040, &s_source[16], 32);
  check_aram(0x401000, (const u32[8]){0}, 32);

  aram_write(ARAM_SIZE - 32, s_source, 64);
  check_aram(0, &s_source[8], 32);

  ARAM_INFO = ARAM_KIND_MIRRORED;
  aram_write(0x8000, s_source, 64);
  check_aram(0x408000, s_source, 64);
  ARAM_INFO = 0;
}

static void aram_transfers_take_time(void)
{
  dsp_set_handler(DSP_INTERRUPT_ARAM, on_interrupt);
  aram_write(0, s_source, sizeof(s_source));
  wait_for_interrupts(1);

  // The same work for the processor, with a transfer that is longer by a known amount.
  u32 durations[2];
  for (u32 i = 0; i < 2; ++i)
  {
    const u32 start = (u32)time_base();
    REG32(0xCC005020) = physical_address(s_source);
    REG32(0xCC005028) = (i + 1) * 0x4000;
    CHECK(DSP_CONTROL & DSP_ARAM_BUSY);
    wait_for_interrupts(2 + i);
    CHECK(!(DSP_CONTROL & DSP_ARAM_BUSY));
    durations[i] = s_interrupt_time - start;
  }
  CHECK_NEAR(durations[1] - durations[0], 0x4000 / 32 * ARAM_TICKS_PER_BLOCK / CPU_TICKS_PER_COUNT,
             TOLERANCE / 4 + LATENESS);
  CHECK_EQUAL(s_interrupt_count, 3);
  dsp_set_handler(DSP_INTERRUPT_ARAM, NULL);
}

static u32 playing_time(u32 blocks, u32 divisor)
{
  return (u64)blocks * SAMPLES_PER_BLOCK * divisor * TIME_BASE_HZ / AUDIO_CLOCK;
}

static void buffers_play_at_the_sample_rate(bool use_48khz, u32 divisor)
{
  audio_use_48khz(use_48khz);
  s_interrupt_count = 0;
  dsp_set_handler(DSP_INTERRUPT_AUDIO_DMA, on_interrupt);
  audio_play(s_source, 10 * 32);

  // The first interrupt comes at once; the second is in step with the sample clock.
  wait_for_interrupts(2);
  u32 start = s_interrupt_time;
  CHECK_EQUAL(audio_blocks_left(), 9);

  audio_play(s_copy, 25 * 32);
  wait_for_interrupts(3);
  CHECK_NEAR(s_interrupt_time - start, playing_time(10, divisor), TOLERANCE + LATENESS);
  CHECK_EQUAL(audio_blocks_left(), 24);

  start = s_interrupt_time;
  wait_for_interrupts(6);
  CHECK_NEAR(s_interrupt_time - start, playing_time(75, divisor), TOLERANCE + LATENESS);

  audio_stop();
  start = (u32)time_base();
  while ((u32)time_base() - start < playing_time(30, divisor))
    CHECK_EQUAL(s_interrupt_count, 6);
}

int main(void)
{
  aram_keeps_data();
  aram_transfers_take_time();
  buffers_play_at_the_sample_rate(false, 3372);
  buffers_play_at_the_sample_rate(true, 2248);
  return 0;
}
