// Exception handlers written in C. They run on the interrupted code's stack, with translation and
// the FPU on and interrupts off. They must leave GQR0 at 0.

#pragma once

#include "runtime/hardware.h"

typedef enum
{
  EXCEPTION_DSI = 0x300,
  EXCEPTION_ISI = 0x400,
  EXCEPTION_EXTERNAL = 0x500,
  EXCEPTION_ALIGNMENT = 0x600,
  EXCEPTION_PROGRAM = 0x700,
  EXCEPTION_FPU_UNAVAILABLE = 0x800,
  EXCEPTION_DECREMENTER = 0x900,
  EXCEPTION_SYSTEM_CALL = 0xC00,
  EXCEPTION_PERFORMANCE_MONITOR = 0xF00,
} Exception;

// The interrupted state. The program resumes with what the handler leaves here, r1 excepted.
typedef struct
{
  u32 gpr[32];
  // SRR0 and SRR1.
  u32 pc, msr;
  u32 cr, lr, ctr, xer;
  u32 dar, dsisr;
} ExceptionContext;

typedef void (*ExceptionHandler)(ExceptionContext* context);

// With a null handler, the exception ends the program with code 1 and says where it happened.
void exception_set_handler(Exception exception, ExceptionHandler handler);
