/*
 * Loads two samples and plays an endless tune from a callback that counts its own calls.
 * music_start has to run before music_ring_bell, since it fills both sounds.
 */
#include "demo/music.h"

#include "demo/assets.h"
#include "runtime/sound.h"

#define SAMPLE_RATE 16000
#define LONGEST_SAMPLE (3 * SAMPLE_RATE)
#define FRAMES_PER_NOTE 56
#define SEMITONE 1.0594631f

// Semitones above the tine's own note: four broken chords.
static const s8 TUNE[] = {
    -12, -5, 0, 3, 7,  3, 0, -5, -16, -9, -4, 0, 3, 0, -4, -9,
    -9,  -2, 3, 7, 10, 7, 3, -2, -14, -7, -2, 2, 5, 2, -2, -5,
};

static Sound s_tine, s_bell;

static Sound load_sound(const char* name)
{
  // Both sounds pass through this one buffer, so the second load overwrites the first one's
  // samples.
  static s16 samples[LONGEST_SAMPLE] DMA_ALIGNED;
  const u32 size = load_file(name, samples, sizeof(samples));
  return sound_load_pcm(samples, size / sizeof(s16), SAMPLE_RATE, SOUND_NO_LOOP);
}

static float pitch_of(int semitones)
{
  // Starts two octaves down and climbs by semitones: -12 takes twelve steps to 0.5, and 0 takes 24
  // to 1.
  float pitch = 0.25f;
  for (int step = -24; step < semitones; ++step)
    pitch *= SEMITONE;
  return pitch;
}

static void play_tune(void)
{
  static u32 frame;
  if (frame % FRAMES_PER_NOTE == 0)
  {
    const int note = TUNE[frame / FRAMES_PER_NOTE % COUNT_OF(TUNE)];
    sound_play(&s_tine, 0.2f, note / 24.0f, pitch_of(note));
  }
  ++frame;
}

void music_start(void)
{
  sound_init();
  s_tine = load_sound("tine.pcm");
  s_bell = load_sound("bell.pcm");
  sound_on_frame(play_tune);
}

void music_ring_bell(void)
{
  sound_play(&s_bell, 0.5f, 0, 1);
}
