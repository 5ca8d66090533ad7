#include "runtime/sound.h"

#include "runtime/ax.h"
#include "runtime/console.h"
#include "runtime/dsp.h"
#include "runtime/math.h"
#include "runtime/string.h"

typedef enum
{
  FREE,
  STARTING,
  PLAYING,
  // It glides to silence in the next frame, and is free after that.
  STOPPING,
  SILENCED,
} SlotState;

// What the program wants of a voice. The voice's block is the DSP's, except between two frames.
typedef struct
{
  SlotState state;
  Voice name;
  Sound sound;
  float volume, pan, pitch;
} Slot;

static Slot s_slots[SOUND_MAX_VOICES];
static AXVoice s_blocks[SOUND_MAX_VOICES];
static s16 s_output[2][2 * AX_FRAME_SAMPLES] DMA_ALIGNED;
static volatile u32 s_frame;
static volatile bool s_mixing;
static void (*s_frame_handler)(void);

// Samples go to audio RAM through this buffer, one after the other.
static u8 s_staging[1024] DMA_ALIGNED;
static u32 s_staged;
static u32 s_aram_used;

static void flush_staging(void)
{
  const u32 size = align_to_line(s_staged);
  CHECK(s_aram_used + size <= ARAM_SIZE);
  aram_write(s_aram_used, s_staging, size);
  s_aram_used += size;
  s_staged = 0;
}

// The size has to divide that of the buffer.
static void* stage(u32 size)
{
  if (s_staged == sizeof(s_staging))
    flush_staging();
  s_staged += size;
  return s_staging + s_staged - size;
}

Sound sound_load_pcm(const s16* samples, u32 count, u32 rate, s32 loop_start)
{
  const bool loops = loop_start != SOUND_NO_LOOP;
  const u32 start = s_aram_used / sizeof(s16);
  for (u32 i = 0; i < count; ++i)
    *(s16*)stage(sizeof(s16)) = samples[i];
  flush_staging();
  return (Sound){.start = start,
                 .loop = start + (loops ? loop_start : 0),
                 .last = start + count - 1,
                 .rate = rate,
                 .loops = loops};
}

Sound sound_load_adpcm(const s16* samples, u32 count, u32 rate, s32 loop_start)
{
  const bool loops = loop_start != SOUND_NO_LOOP;
  const u32 loop = loops ? loop_start : 0;
  const u32 base = 2 * s_aram_used;
  Sound sound = {.start = base + adpcm_nibble_of(0),
                 .loop = base + adpcm_nibble_of(loop),
                 .last = base + adpcm_nibble_of(count - 1),
                 .rate = rate,
                 .is_adpcm = true,
                 .loops = loops};

  AdpcmContext context = {0};
  for (u32 first = 0; first < count; first += ADPCM_FRAME_SAMPLES)
  {
    const u32 length = count - first < ADPCM_FRAME_SAMPLES ? count - first : ADPCM_FRAME_SAMPLES;
    AdpcmContext before[ADPCM_FRAME_SAMPLES];
    adpcm_encode_frame(stage(ADPCM_FRAME_SIZE), samples + first, length, &context, before);
    if (first == 0)
      sound.at_start = before[0];
    if (loop - first < length)
      sound.at_loop = before[loop - first];
  }
  flush_staging();
  return sound;
}

static void start_block(AXVoice* block, const Sound* sound)
{
  *block = (AXVoice){
      .converter = AX_CONVERTER_LINEAR,
      .mixer_control = AX_MIX_STEREO_WITH_RAMPS,
      .running = 1,
      .envelope = {AX_FULL_VOLUME, 0},
      .looping = sound->loops,
      .format = sound->is_adpcm ? AX_FORMAT_ADPCM : AX_FORMAT_PCM16,
      .loop_address = sound->loop,
      .end_address = sound->last,
      .current_address = sound->start,
      .gain = AX_PCM_UNITY_GAIN,
      .context = sound->at_start,
      .loop_context = sound->at_loop,
  };
  if (sound->is_adpcm)
    memcpy(block->coefficients, adpcm_coefficients, sizeof(adpcm_coefficients));
}

static float between(float value, float lowest, float highest)
{
  return value < lowest ? lowest : value > highest ? highest : value;
}

// A new voice starts at its volume at once, to keep its attack.
static AXRamp glide(AXRamp ramp, float gain, bool jump)
{
  const s32 target = between(gain, 0, 1) * AX_FULL_VOLUME;
  const s32 delta = (target - ramp.volume) / AX_FRAME_SAMPLES;
  return jump || delta == 0 ? (AXRamp){target, 0} : (AXRamp){ramp.volume, delta};
}

// Returns whether the voice is heard in this frame. Panning keeps its power constant.
static bool update_block(Slot* slot, AXVoice* block)
{
  const bool is_new = slot->state == STARTING;
  if (is_new)
    start_block(block, &slot->sound);
  if (slot->state == SILENCED || !block->running)
    slot->state = FREE;
  if (slot->state == FREE)
    return false;

  slot->state = slot->state == STOPPING ? SILENCED : PLAYING;
  const float volume = slot->state == PLAYING ? slot->volume : 0;
  const float angle = (between(slot->pan, -1, 1) + 1) * (PI / 4);
  block->left = glide(block->left, volume * cosine(angle), is_new);
  block->right = glide(block->right, volume * sine(angle), is_new);
  block->ratio = between(slot->pitch * slot->sound.rate / AX_SAMPLE_RATE, 0, 255) * 0x10000;
  return true;
}

// Returns the first block of the chain, or null.
static AXVoice* chain_voices(void)
{
  AXVoice* first = NULL;
  for (u32 i = 0; i < SOUND_MAX_VOICES; ++i)
  {
    if (s_slots[i].state == FREE || !update_block(&s_slots[i], &s_blocks[i]))
      continue;
    s_blocks[i].next = physical_address(first);
    first = &s_blocks[i];
    // This also drops the block from the cache, so the DSP's changes are seen next time.
    flush_data_cache(first, sizeof(*first));
  }
  return first;
}

static void mix_frame(s16* output)
{
  static const u16 silence[9 * 3] DMA_ALIGNED;
  static s32 surround[AX_FRAME_SAMPLES] DMA_ALIGNED;
  static u16 list[16] DMA_ALIGNED;

  const AXVoice* voices = chain_voices();
  // clang-format off
  const u16 commands[] = {
      AX_INIT_BUFFERS, AX_ADDRESS(silence),
      AX_SET_VOICE_LIST, AX_ADDRESS(voices),
      AX_RENDER_VOICES,
      AX_OUTPUT, AX_ADDRESS(surround), AX_ADDRESS(output),
      AX_END_LIST,
  };
  // clang-format on
  memcpy(list, commands, sizeof(commands));
  flush_data_cache(list, sizeof(commands));

  s_mixing = true;
  dsp_send_mail(AX_MAIL_LIST_SIZE | COUNT_OF(commands));
  dsp_send_mail(physical_address(list));
}

// One buffer has just begun to play, which leaves the DSP a whole frame to fill the other.
static void on_buffer_begun(void)
{
  s16* next = s_output[++s_frame % 2];
  audio_play(next, sizeof(s_output[0]));
  if (s_frame_handler)
    s_frame_handler();
  if (!s_mixing)
    mix_frame(next);
}

static void on_mail(void)
{
  while (dsp_has_mail())
  {
    CHECK_EQUAL(dsp_receive_mail(), AX_MAIL_LIST_DONE);
    dsp_send_mail(AX_MAIL_CONTINUE);
    s_mixing = false;
  }
}

void sound_init(void)
{
  dsp_boot_by_checksum(AX_CHECKSUM);
  CHECK_EQUAL(dsp_receive_mail(), AX_MAIL_READY);
  dsp_set_handler(DSP_INTERRUPT_MAIL, on_mail);
  dsp_set_handler(DSP_INTERRUPT_AUDIO_DMA, on_buffer_begun);
  audio_play(s_output[0], sizeof(s_output[0]));
}

void sound_on_frame(void (*handler)(void))
{
  s_frame_handler = handler;
}

void sound_wait_frames(u32 count)
{
  const u32 start = s_frame;
  for (u32 now = start; now - start < count; now = s_frame)
    wait_while_equal(&s_frame, now);
}

// A voice's name is its slot, plus a multiple of the slots' number that never comes again.
Voice sound_play(const Sound* sound, float volume, float pan, float pitch)
{
  static u32 voices_started;
  Voice voice = NO_VOICE;
  const bool enabled = interrupts_disable();
  for (u32 i = 0; i < SOUND_MAX_VOICES && voice == NO_VOICE; ++i)
  {
    if (s_slots[i].state != FREE)
      continue;
    voice = ++voices_started * SOUND_MAX_VOICES + i;
    s_slots[i] = (Slot){STARTING, voice, *sound, volume, pan, pitch};
  }
  interrupts_restore(enabled);
  return voice;
}

// What is said to a voice that has gone ends up in a slot that nobody plays.
static volatile Slot* slot_of(Voice voice)
{
  static Slot gone;
  volatile Slot* slot = &s_slots[voice % SOUND_MAX_VOICES];
  return slot->name == voice ? slot : &gone;
}

void voice_set_volume(Voice voice, float volume)
{
  slot_of(voice)->volume = volume;
}

void voice_set_pan(Voice voice, float pan)
{
  slot_of(voice)->pan = pan;
}

void voice_set_pitch(Voice voice, float pitch)
{
  slot_of(voice)->pitch = pitch;
}

void voice_stop(Voice voice)
{
  const bool enabled = interrupts_disable();
  volatile Slot* slot = slot_of(voice);
  if (slot->state == STARTING)
    slot->state = FREE;
  else if (slot->state == PLAYING)
    slot->state = STOPPING;
  interrupts_restore(enabled);
}

bool voice_is_playing(Voice voice)
{
  const SlotState state = slot_of(voice)->state;
  return state == STARTING || state == PLAYING;
}
