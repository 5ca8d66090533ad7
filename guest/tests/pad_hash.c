// Folds what every poll brings from the first two controllers into one hash, and prints it every
// REPORT_POLLS polls. Each poll is followed by a finished frame, at which netplay compares the
// machines' time bases. Machines that play one netplay game print the same lines.
//
// A save named "time base step" on the memory card moves this machine's time base forward by the
// number in its first word. Machines whose steps differ do the same work, and yet their time bases
// disagree.

#include "runtime/card.h"
#include "runtime/console.h"
#include "runtime/gfx.h"
#include "runtime/pad.h"

#define DISC_ID ((const char*)0x80000000)
#define STEP_SAVE "time base step"
#define REPORT_POLLS 60
#define PLAYERS 2

#define SI_STATUS REG32(0xCC006438)
// Reading the port's input clears it.
#define NEW_INPUT(port) (0x20000000u >> 8 * (port))

#define SPR_TBL_WRITE 284
#define SPR_TBU_WRITE 285

#define FNV_OFFSET 0x811C9DC5u
#define FNV_PRIME 0x01000193u

static u32 fold(u32 hash, u64 word)
{
  for (int shift = 56; shift >= 0; shift -= 8)
    hash = (hash ^ (u8)(word >> shift)) * FNV_PRIME;
  return hash;
}

static void wait_for_poll(int port)
{
  while (!(SI_STATUS & NEW_INPUT(port)))
    ;
}

static void set_time_base(u64 value)
{
  // The low word first becomes zero, so that no carry reaches the high word in between.
  __asm__ volatile("mtspr %0, %3; mtspr %1, %4; mtspr %0, %2"
                   :
                   : "n"(SPR_TBL_WRITE), "n"(SPR_TBU_WRITE), "r"((u32)value), "r"(0),
                     "r"((u32)(value >> 32)));
}

static void apply_time_base_step(void)
{
  static u32 save[CARD_BLOCK_SIZE / sizeof(u32)] DMA_ALIGNED;
  if (!card_mount(DISC_ID) || !card_read(STEP_SAVE, save, 1))
    return;
  set_time_base(time_base() + save[0]);
}

int main(void)
{
  apply_time_base_step();
  gfx_init();
  pad_init();
  u32 hash = FNV_OFFSET;
  for (u32 polls = 1;; ++polls)
  {
    wait_for_poll(0);
    for (int port = 0; port < PLAYERS; ++port)
      hash = fold(hash, pad_read_raw(port));
    if (polls % REPORT_POLLS == 0)
      print("polls %u hash %08x\n", polls, hash);
    gfx_present();
  }
}
