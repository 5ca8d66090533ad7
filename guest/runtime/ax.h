// The formats of the AX microcode: its mails, its commands and the block that describes a voice.

#pragma once

#include "runtime/adpcm.h"

#define AX_CHECKSUM 0xE2136399
#define AX_SAMPLE_RATE 32000
// 5 ms at AX_SAMPLE_RATE.
#define AX_FRAME_SAMPLES 160

#define AX_MAIL_READY 0xDCD10000
#define AX_MAIL_LIST_DONE 0xDCD10002
#define AX_MAIL_LIST_SIZE 0xBABE0000
#define AX_MAIL_CONTINUE 0xCDD10003

enum
{
  AX_INIT_BUFFERS = 0x00,
  AX_SET_VOICE_LIST = 0x02,
  AX_RENDER_VOICES = 0x03,
  AX_OUTPUT = 0x0E,
  AX_END_LIST = 0x0F,
};

// Expands to two values with a comma between them, the high half first, for lists of 16-bit words.
// The pointer is evaluated twice.
#define AX_ADDRESS(pointer) physical_address(pointer) >> 16, (u16)physical_address(pointer)

#define AX_CONVERTER_LINEAR 1
#define AX_MIX_STEREO_WITH_RAMPS 0x000B
#define AX_FORMAT_ADPCM 0x00
#define AX_FORMAT_PCM16 0x0A
#define AX_PCM_UNITY_GAIN 0x0800
#define AX_FULL_VOLUME 0x7FFF

typedef struct
{
  u16 volume;
  // For every sample.
  s16 delta;
} AXRamp;

// Has to be packed: loop_address falls on 0x72 and ratio on 0xA6, where a u32 would otherwise be
// moved to the next multiple of four. The alignment rounds the size up to 256 bytes, so a voice
// shares no cache line with other data.
typedef struct __attribute__((packed, aligned(CACHE_LINE)))
{
  u32 next;
  u32 unused_0;
  u16 converter, coefficient_set, mixer_control, running, is_stream;
  AXRamp left, right;
  u16 unused_1[37];
  AXRamp envelope;
  u16 unused_2[3];
  u16 looping, format;
  u32 loop_address, end_address, current_address;
  s16 coefficients[8][2];
  u16 gain;
  AdpcmContext context;
  // In 16.16.
  u32 ratio;
  u16 resampler[5];
  AdpcmContext loop_context;
  u16 unused_3[29];
} AXVoice;
_Static_assert(offsetof(AXVoice, envelope) == 0x64 && offsetof(AXVoice, loop_context) == 0xB4, "");
