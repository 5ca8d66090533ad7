// Sounds and voices, mixed by the DSP's AX microcode. Once started, it runs from interrupts:
//
//   sound_init();
//   const Sound beep = sound_load_adpcm(samples, COUNT_OF(samples), 32000, SOUND_NO_LOOP);
//   const Voice voice = sound_play(&beep, 0.5f, -1.0f, 1.0f);
//   voice_set_pitch(voice, 2.0f);
//
// Volume runs from 0 to 1, pan from -1 (left) to 1 (right), and a pitch of 2 is an octave up.
// Changes glide over one frame, so nothing clicks.

#pragma once

#include "runtime/adpcm.h"

#define SOUND_FRAMES_PER_SECOND 200
#define SOUND_MAX_VOICES 64
#define SOUND_NO_LOOP (-1)

// Mono samples in audio RAM. The addresses count in the DSP's units.
typedef struct
{
  u32 start, loop, last;
  u32 rate;
  bool is_adpcm, loops;
  AdpcmContext at_start, at_loop;
} Sound;

// It stays safe to use when the voice has ended.
typedef u32 Voice;
#define NO_VOICE 0

void sound_init(void);

// They copy the samples, which may then be reused. A sound loops from its end back to the sample
// `loop_start`. ADPCM takes a little over a quarter of the room.
Sound sound_load_pcm(const s16* samples, u32 count, u32 rate, s32 loop_start);
Sound sound_load_adpcm(const s16* samples, u32 count, u32 rate, s32 loop_start);

// NO_VOICE when all are busy. The sound's description is copied.
Voice sound_play(const Sound* sound, float volume, float pan, float pitch);
void voice_set_volume(Voice voice, float volume);
void voice_set_pan(Voice voice, float pan);
void voice_set_pitch(Voice voice, float pitch);
void voice_stop(Voice voice);
bool voice_is_playing(Voice voice);

// For a sequencer: the handler runs in the interrupt before each frame is mixed.
void sound_on_frame(void (*handler)(void));
void sound_wait_frames(u32 count);
