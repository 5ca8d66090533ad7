// An encoder for the DSP's ADPCM: frames of eight bytes, each a header and fourteen 4-bit samples.

#pragma once

#include "runtime/hardware.h"

#define ADPCM_FRAME_SIZE 8
#define ADPCM_FRAME_SAMPLES 14

// What the decoder has to know in order to start at some sample.
typedef struct
{
  u16 header;
  s16 last, second_last;
} AdpcmContext;

// The eight predictors that the encoder chooses from.
extern const s16 adpcm_coefficients[8][2];

// Encodes up to a frame's worth of samples. `context` carries the history from frame to frame, and
// `before` receives the context in front of each sample.
void adpcm_encode_frame(u8* frame, const s16* samples, u32 count, AdpcmContext* context,
                        AdpcmContext* before);

// The DSP addresses ADPCM by nibbles, headers included.
static inline u32 adpcm_nibble_of(u32 sample)
{
  return sample / ADPCM_FRAME_SAMPLES * 2 * ADPCM_FRAME_SIZE + 2 + sample % ADPCM_FRAME_SAMPLES;
}
