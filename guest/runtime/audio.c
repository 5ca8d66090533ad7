/*
 * Drives audio RAM transfers, sample playback and the DSP's shared interrupt through hardware
 * registers. One control register holds the status bits, their masks and the busy flag, so both
 * functions that write it start from control_without_status.
 */
#include "runtime/audio.h"

#define ARAM_DMA_MAIN_ADDRESS REG32(0xCC005020)
#define ARAM_DMA_ARAM_ADDRESS REG32(0xCC005024)
#define ARAM_DMA_COUNT REG32(0xCC005028)
#define ARAM_DMA_TO_MAIN_MEMORY 0x80000000

#define AUDIO_DMA_ADDRESS REG32(0xCC005030)
#define AUDIO_DMA_CONTROL REG16(0xCC005036)
#define AUDIO_DMA_BLOCKS_LEFT REG16(0xCC00503A)
#define AUDIO_DMA_ENABLE 0x8000

#define AI_CONTROL REG32(0xCC006C00)
#define AI_INTERRUPT_STATUS 0x08
#define AI_DMA_32KHZ 0x40

#define STATUS_BITS (DSP_INTERRUPT_AUDIO_DMA | DSP_INTERRUPT_ARAM | DSP_INTERRUPT_MAIL)
// Each mask bit sits just left of its status bit: 0x10 enables 0x08.
#define MASK_OF(status) ((status) << 1)

// By the number of the status bit.
static InterruptHandler s_handlers[8];

// Writing a status bit back would acknowledge it.
static u16 control_without_status(void)
{
  return DSP_CONTROL & ~STATUS_BITS;
}

static void on_dsp_interrupt(void)
{
  const u16 control = DSP_CONTROL;
  // Shifting lays the masks over the status bits, which leaves the sources that are both raised
  // and enabled. A control of 0x18 gives 0x08.
  const u16 pending = control & control >> 1 & STATUS_BITS;
  // Acknowledged before the handlers run, so an event that comes up during one of them isn't wiped
  // out afterwards.
  DSP_CONTROL = control_without_status() | pending;
  for (u32 bits = pending; bits != 0; bits &= bits - 1)
    s_handlers[__builtin_ctz(bits)]();
}

void dsp_set_handler(DSPInterrupt source, InterruptHandler handler)
{
  interrupts_disable();
  s_handlers[__builtin_ctz(source)] = handler;
  const u16 others = control_without_status() & ~MASK_OF(source);
  // Writing the source's status bit drops an event from before, which would otherwise reach the
  // new handler at once.
  DSP_CONTROL = others | source | (handler ? MASK_OF(source) : 0);
  interrupt_set_handler(INTERRUPT_DSP, on_dsp_interrupt);
}

static void transfer(const void* main_memory, u32 aram_address, u32 count)
{
  ARAM_DMA_MAIN_ADDRESS = physical_address(main_memory);
  ARAM_DMA_ARAM_ADDRESS = aram_address;
  // Writing the count starts the transfer, so the addresses have to be set first. Its top bit
  // gives the direction.
  ARAM_DMA_COUNT = count;
  WAIT_WHILE(DSP_CONTROL & DSP_ARAM_BUSY);
  __asm__ volatile("sync" : : : "memory");
}

void aram_write(u32 aram_address, const void* source, u32 size)
{
  // The DMA reads main memory, where data still in the cache would be missing.
  flush_data_cache(source, size);
  transfer(source, aram_address, size);
}

void aram_read(void* destination, u32 aram_address, u32 size)
{
  invalidate_data_cache(destination, size);
  transfer(destination, aram_address, ARAM_DMA_TO_MAIN_MEMORY | size);
}

void audio_play(const void* samples, u32 size)
{
  flush_data_cache(samples, size);
  AUDIO_DMA_ADDRESS = physical_address(samples);
  AUDIO_DMA_CONTROL = AUDIO_DMA_ENABLE | size / CACHE_LINE;
}

void audio_stop(void)
{
  AUDIO_DMA_CONTROL = 0;
}

u32 audio_blocks_left(void)
{
  return AUDIO_DMA_BLOCKS_LEFT;
}

void audio_use_48khz(bool enable)
{
  // The status bit is left out since writing it back would acknowledge the interrupt. The rate bit
  // works in reverse: set means 32 kHz.
  AI_CONTROL = (AI_CONTROL & ~(AI_INTERRUPT_STATUS | AI_DMA_32KHZ)) | (enable ? 0 : AI_DMA_32KHZ);
}
