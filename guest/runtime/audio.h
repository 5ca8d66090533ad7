// The DSP interface: audio RAM, the DMA that plays samples, and their shared interrupt. Addresses
// and sizes are multiples of 32.

#pragma once

#include "runtime/interrupts.h"

#define DSP_CONTROL REG16(0xCC00500A)
#define DSP_ARAM_BUSY 0x0200

#define ARAM_SIZE 0x1000000

// The status bits of the control register.
typedef enum
{
  DSP_INTERRUPT_AUDIO_DMA = 0x08,
  DSP_INTERRUPT_ARAM = 0x20,
  DSP_INTERRUPT_MAIL = 0x80,
} DSPInterrupt;

// The interrupt has been acknowledged when the handler runs. Null masks it.
void dsp_set_handler(DSPInterrupt source, InterruptHandler handler);

// These look after the data cache, and return when the transfer has finished.
void aram_write(u32 aram_address, const void* source, u32 size);
void aram_read(void* destination, u32 aram_address, u32 size);

// Plays 16-bit stereo samples over and over. While a buffer plays, this names the next one; the
// audio DMA interrupt says that the buffer last named has begun.
void audio_play(const void* samples, u32 size);
void audio_stop(void);
u32 audio_blocks_left(void);

// The rate is 32 kHz until this says otherwise.
void audio_use_48khz(bool enable);
