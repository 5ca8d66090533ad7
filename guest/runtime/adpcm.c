/*
 * Packs samples into ADPCM frames in two steps. choose_header tries every predictor on the
 * original samples and settles one predictor and scale for the frame; adpcm_encode_frame then
 * codes each sample's miss. Frames have to be encoded in order, because each starts from the
 * context that the last one left.
 */
#include "runtime/adpcm.h"

#define COEFFICIENT_SHIFT 11
#define MAX_CODE 7
#define MAX_SCALE 12
#define MAX_SAMPLE 32767

// For noise, for dull sounds, and then for ever lower tones.
const s16 adpcm_coefficients[8][2] = {
    {0, 0},        {1920, 0},     {1024, -1536}, {2560, -1792},
    {3328, -1920}, {3776, -1984}, {3968, -2016}, {4064, -2032},
};

static s32 predict(u32 predictor, s32 last, s32 second_last)
{
  const s16* weights = adpcm_coefficients[predictor];
  // The weights are fixed-point with 2048 as 1, and half of that is added to round. With the
  // weights {1920, 0}, a last sample of 1000 predicts 938.
  return (last * weights[0] + second_last * weights[1] + (1 << (COEFFICIENT_SHIFT - 1))) >>
         COEFFICIENT_SHIFT;
}

static s32 limit(s32 value, s32 bound)
{
  return value < -bound ? -bound : value > bound ? bound : value;
}

static s32 worst_miss(u32 predictor, const s16* samples, u32 count, AdpcmContext context)
{
  s32 worst = 0;
  for (u32 i = 0; i < count; ++i)
  {
    const s32 miss =
        __builtin_abs(samples[i] - predict(predictor, context.last, context.second_last));
    worst = miss > worst ? miss : worst;
    context.second_last = context.last;
    context.last = samples[i];
  }
  return worst;
}

// The predictor that misses least, and a scale that covers its misses with a code to spare.
static u8 choose_header(const s16* samples, u32 count, AdpcmContext context)
{
  u32 best = 0;
  s32 least = __INT_MAX__;
  for (u32 predictor = 0; predictor < COUNT_OF(adpcm_coefficients); ++predictor)
  {
    const s32 miss = worst_miss(predictor, samples, count, context);
    if (miss < least)
    {
      least = miss;
      best = predictor;
    }
  }

  u32 scale = 0;
  // A worst miss of 100 gets scale 5, since 6 << 4 is only 96.
  while (scale < MAX_SCALE && (MAX_CODE - 1) << scale < least)
    ++scale;
  return best << 4 | scale;
}

void adpcm_encode_frame(u8* frame, const s16* samples, u32 count, AdpcmContext* context,
                        AdpcmContext* before)
{
  frame[0] = context->header = choose_header(samples, count, *context);
  const u32 scale = frame[0] & 0xF;
  for (u32 i = 0; i < count; ++i)
  {
    before[i] = *context;
    const s32 prediction = predict(frame[0] >> 4, context->last, context->second_last);
    // Adding half a step rounds to the nearest code: at scale 5 a miss of 100 becomes (100 + 16)
    // >> 5 = 3, decoded as 96.
    const s32 code = limit((samples[i] - prediction + (1 << scale >> 1)) >> scale, MAX_CODE);
    // An even sample goes into the high nibble and resets the byte, so old contents of the frame
    // don't matter.
    frame[1 + i / 2] = i % 2 ? frame[1 + i / 2] | (code & 0xF) : (code & 0xF) << 4;

    context->second_last = context->last;
    // The history takes the decoded value, not the original, so that the encoder predicts from
    // what the decoder will have and errors don't pile up.
    context->last = limit(prediction + code * (1 << scale), MAX_SAMPLE);
  }
}
