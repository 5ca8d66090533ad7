// The devices' interrupts, which the processor interface gathers into one exception.

#pragma once

#include "runtime/cpu.h"

#define PI_INTERRUPT_CAUSE REG32(0xCC003000)
#define PI_INTERRUPT_MASK REG32(0xCC003004)

// The bits' numbers in the two registers.
typedef enum
{
  INTERRUPT_BUS_ERROR = 0,
  INTERRUPT_DISC = 2,
  INTERRUPT_SERIAL = 3,
  INTERRUPT_EXPANSION = 4,
  INTERRUPT_AUDIO = 5,
  INTERRUPT_DSP = 6,
  INTERRUPT_VIDEO = 8,
  INTERRUPT_GPU_TOKEN = 9,
  INTERRUPT_GPU_FINISH = 10,
  INTERRUPT_GPU_FIFO = 11,
  INTERRUPT_COUNT,
} Interrupt;

// It has to acknowledge the interrupt at its device.
typedef void (*InterruptHandler)(void);

// Unmasks the source and turns interrupts on; a null handler masks it.
void interrupt_set_handler(Interrupt source, InterruptHandler handler);

// Gives what interrupts_restore needs to undo it.
static inline bool interrupts_disable(void)
{
  const u32 msr = read_msr();
  write_msr(msr & ~MSR_EE);
  return msr & MSR_EE;
}

static inline void interrupts_restore(bool enabled)
{
  if (enabled)
    write_msr(read_msr() | MSR_EE);
}
