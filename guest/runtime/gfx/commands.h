// The way to the GPU: the gather pipe, the FIFO behind it, register loads and display lists.

#pragma once

#include "runtime/gfx/registers.h"
#include "runtime/hardware.h"

#define GATHER_PIPE 0xCC008000

// The commands between two calls of gfx_finish must fit in here.
#define GFX_FIFO_SIZE (1024 * 1024)

static inline void gfx_u8(u8 value)
{
  REG8(GATHER_PIPE) = value;
}

static inline void gfx_u16(u16 value)
{
  REG16(GATHER_PIPE) = value;
}

static inline void gfx_u32(u32 value)
{
  REG32(GATHER_PIPE) = value;
}

static inline void gfx_float(float value)
{
  *(volatile float*)GATHER_PIPE = value;
}

void gfx_start_fifo(void);
// Waits until the GPU has carried out every command so far.
void gfx_finish(void);

void gfx_load_cp(u32 address, u32 value);
void gfx_load_bp(u32 address, u32 value);
// Leaves the register's other bits as they are.
void gfx_load_bp_field(u32 address, u32 first_bit, u32 width, u32 value);
void gfx_load_xf(u32 address, u32 value);
// To be followed by so many words.
void gfx_begin_xf(u32 address, u32 count);

typedef struct
{
  const void* commands;
  u32 size;
} DisplayList;

// Until gfx_end_list, commands go to the buffer. It is DMA_ALIGNED, with three cache lines to
// spare.
void gfx_begin_list(void* buffer, u32 capacity);
DisplayList gfx_end_list(void);
void gfx_call_list(DisplayList list);
