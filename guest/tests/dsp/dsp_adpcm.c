// Uploads a microcode of ours to the DSP through its ROM and the real registers, and has it decode
// ADPCM from audio RAM through the accelerator: the samples that come back must be those that the
// encoder expects the decoder to make.

#include "runtime/adpcm.h"
#include "runtime/console.h"
#include "runtime/dsp.h"
#include "runtime/math.h"

#include "dsp_adpcm_ucode.h"

#define READY 0xDCD10000
#define DONE 0xDCD10001
#define FRAMES 40
#define SAMPLES (FRAMES * ADPCM_FRAME_SAMPLES)
#define ARAM_START 0x10000

typedef struct
{
  u16 first_nibble[2];
  u16 last_nibble[2];
  u16 output[2];
  u16 count;
  u16 header;
  s16 coefficients[16];
  u16 padding[8];
} Task;

static u8 s_adpcm[FRAMES * ADPCM_FRAME_SIZE] DMA_ALIGNED;
static s16 s_expected[SAMPLES];
static s16 s_output[SAMPLES] DMA_ALIGNED;
static Task s_task DMA_ALIGNED;

// A tone that swells, so that the encoder chooses more than one predictor and scale.
static void encode(void)
{
  AdpcmContext context = {0, 0, 0};
  AdpcmContext before[ADPCM_FRAME_SAMPLES];
  for (u32 frame = 0; frame < FRAMES; ++frame)
  {
    s16 samples[ADPCM_FRAME_SAMPLES];
    for (u32 i = 0; i < ADPCM_FRAME_SAMPLES; ++i)
    {
      const u32 n = frame * ADPCM_FRAME_SAMPLES + i;
      samples[i] = (s16)((100 + 50 * n) * sine(2 * PI * n / 23));
    }
    adpcm_encode_frame(&s_adpcm[frame * ADPCM_FRAME_SIZE], samples, ADPCM_FRAME_SAMPLES, &context,
                       before);
    for (u32 i = 1; i < ADPCM_FRAME_SAMPLES; ++i)
      s_expected[frame * ADPCM_FRAME_SAMPLES + i - 1] = before[i].last;
    s_expected[frame * ADPCM_FRAME_SAMPLES + ADPCM_FRAME_SAMPLES - 1] = context.last;
  }
}

static void split(u16 halves[2], u32 value)
{
  halves[0] = value >> 16;
  halves[1] = value & 0xFFFF;
}

int main(void)
{
  encode();
  aram_write(ARAM_START, s_adpcm, sizeof(s_adpcm));

  const u32 first = ARAM_START * 2 + adpcm_nibble_of(0);
  split(s_task.first_nibble, first);
  split(s_task.last_nibble, ARAM_START * 2 + adpcm_nibble_of(SAMPLES - 1));
  split(s_task.output, physical_address(s_output));
  s_task.count = SAMPLES;
  s_task.header = s_adpcm[0];
  for (u32 i = 0; i < 8; ++i)
  {
    s_task.coefficients[2 * i] = adpcm_coefficients[i][0];
    s_task.coefficients[2 * i + 1] = adpcm_coefficients[i][1];
  }
  flush_data_cache(&s_task, sizeof(s_task));
  invalidate_data_cache(s_output, sizeof(s_output));

  dsp_boot(DSP_ADPCM_UCODE, sizeof(DSP_ADPCM_UCODE));
  CHECK_EQUAL(dsp_receive_mail(), READY);
  dsp_send_mail(physical_address(&s_task));
  CHECK_EQUAL(dsp_receive_mail(), DONE);

  invalidate_data_cache(s_output, sizeof(s_output));
  for (u32 i = 0; i < SAMPLES; ++i)
    CHECK_EQUAL((u16)s_output[i], (u16)s_expected[i]);
  print("%u samples decoded on the DSP\n", SAMPLES);
  return 0;
}
