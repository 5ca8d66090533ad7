// Plays four notes through AX, with a rest after each, for a listener outside to judge:
// 1000 Hz on the left and then 1500 Hz on the right, each for half a second from a short ADPCM
// loop; and 500 Hz in the middle, as ADPCM and then as PCM, which ends by itself after 0.25 s.

#include "runtime/console.h"
#include "runtime/math.h"
#include "runtime/sound.h"

#define RATE 32000
#define NOTE_FRAMES (SOUND_FRAMES_PER_SECOND / 2)
#define REST_FRAMES (SOUND_FRAMES_PER_SECOND / 4)

// 1000 Hz.
#define PERIOD 32
static s16 s_wave[RATE / 8];

static void hold_and_stop(Voice voice)
{
  sound_wait_frames(NOTE_FRAMES);
  CHECK(voice_is_playing(voice));
  voice_stop(voice);
  sound_wait_frames(REST_FRAMES);
}

static void play_to_the_end(Sound sound)
{
  const Voice voice = sound_play(&sound, 1, 0, 1);
  u32 frames = 0;
  for (; voice_is_playing(voice); ++frames)
    sound_wait_frames(1);
  CHECK_NEAR(frames, SOUND_FRAMES_PER_SECOND / 4, 2);
  sound_wait_frames(REST_FRAMES);
}

int main(void)
{
  for (u32 i = 0; i < COUNT_OF(s_wave); ++i)
    s_wave[i] = 16000 * sine(2 * PI * (i % PERIOD) / PERIOD);

  sound_init();
  // The loop begins and ends in the middle of an ADPCM frame.
  const Sound loop = sound_load_adpcm(s_wave, 37 + 10 * PERIOD, RATE, 37);
  sound_wait_frames(REST_FRAMES);

  hold_and_stop(sound_play(&loop, 1, -1, 1));

  const Voice changed = sound_play(&loop, 0, 0, 1);
  voice_set_volume(changed, 1);
  voice_set_pan(changed, 1);
  voice_set_pitch(changed, 1.5f);
  hold_and_stop(changed);

  play_to_the_end(sound_load_adpcm(s_wave, COUNT_OF(s_wave), RATE / 2, SOUND_NO_LOOP));
  play_to_the_end(sound_load_pcm(s_wave, COUNT_OF(s_wave), RATE / 2, SOUND_NO_LOOP));
  return 0;
}
