// Keeps our ADPCM microcode busy on the low-level DSP: boots it through our ROM with the real
// registers, then hands it one task of 2048 samples after another. The count of tasks done is kept
// at a fixed address for the host to read.
//
// Built twice: one program waits for each task by polling the DSP's mailbox, as a program does
// that has nothing else to do; the other, with TAKE_INTERRUPT, goes about its own work and hands
// over the next task as soon as the DSP's interrupt says that one is done, as a game does.

#include "runtime/console.h"
#include "runtime/dsp.h"

#include "dsp_adpcm_ucode.h"

#define READY 0xDCD10000
#define DONE 0xDCD10001
#define SAMPLES 2048
#define ARAM_BYTES 0x4020
#define TASKS_DONE REG32(0x81200000)

typedef struct
{
  u16 first_nibble[2];
  u16 last_nibble[2];
  u16 output[2];
  u16 count;
  u16 header;
  u16 coefficients[16];
  u16 padding[8];
} Task;

static const u16 COEFFICIENTS[] = {0x0400, 0xFE00, 0x0800, 0xFC00, 0x0600, 0xFA00, 0x0200, 0x0100};

static u8 s_aram[ARAM_BYTES] DMA_ALIGNED;
static s16 s_output[SAMPLES] DMA_ALIGNED;
static Task s_task DMA_ALIGNED;

#ifdef TAKE_INTERRUPT
static volatile u32 s_answered;

static void on_task_done(void)
{
  CHECK_EQUAL(dsp_receive_mail(), DONE);
  dsp_send_mail(physical_address(&s_task));
  ++TASKS_DONE;
}

// The microcode says that it is ready again once its last answer is taken, and waits until this
// is taken in turn before it answers the next task.
static _Noreturn void hand_over_tasks(void)
{
  dsp_set_handler(DSP_INTERRUPT_MAIL, on_task_done);
  CHECK_EQUAL(dsp_receive_mail(), READY);
  dsp_send_mail(physical_address(&s_task));
  for (;;)
  {
    WAIT_WHILE(TASKS_DONE == s_answered);
    ++s_answered;
    CHECK_EQUAL(dsp_receive_mail(), READY);
  }
}
#else
static _Noreturn void hand_over_tasks(void)
{
  for (;;)
  {
    CHECK_EQUAL(dsp_receive_mail(), READY);
    dsp_send_mail(physical_address(&s_task));
    CHECK_EQUAL(dsp_receive_mail(), DONE);
    ++TASKS_DONE;
  }
}
#endif

int main(void)
{
  for (u32 i = 0; i < ARAM_BYTES; ++i)
    s_aram[i] = (u8)(i * 37 + (i >> 8));
  aram_write(0, s_aram, sizeof(s_aram));

  s_task.first_nibble[1] = 2;
  s_task.last_nibble[1] = 0x8000;
  s_task.output[0] = physical_address(s_output) >> 16;
  s_task.output[1] = physical_address(s_output) & 0xFFFF;
  s_task.count = SAMPLES;
  s_task.header = 0x12;
  for (u32 i = 0; i < COUNT_OF(COEFFICIENTS); ++i)
    s_task.coefficients[i] = COEFFICIENTS[i];
  flush_data_cache(&s_task, sizeof(s_task));

  TASKS_DONE = 0;
  dsp_boot(DSP_ADPCM_UCODE, sizeof(DSP_ADPCM_UCODE));
  hand_over_tasks();
}
