// The processor's control registers.

#pragma once

// Names MSR bits and special-purpose registers for both assembly and C, and gives C code the means
// to read and write them. The part with C in it is hidden from the assembler.
#define MSR_RI 0x0002
#define MSR_DR 0x0010
#define MSR_IR 0x0020
#define MSR_FP 0x2000
#define MSR_PR 0x4000
#define MSR_EE 0x8000

#define SPR_DSISR 18
#define SPR_DAR 19
#define SPR_DEC 22
#define SPR_SDR1 25
// Each BAT is an upper and a lower register side by side, so DBAT 1 is 538 and 539.
#define SPR_IBAT_UPPER(index) (528 + 2 * (index))
#define SPR_IBAT_LOWER(index) (529 + 2 * (index))
#define SPR_DBAT_UPPER(index) (536 + 2 * (index))
#define SPR_DBAT_LOWER(index) (537 + 2 * (index))
#define SPR_GQR(index) (912 + (index))
#define SPR_HID2 920
#define SPR_DMAU 922
#define SPR_DMAL 923
#define SPR_HID0 1008

#ifndef __ASSEMBLER__

#include "runtime/hardware.h"

#define READ_SPR(number)                                                                           \
  ({                                                                                               \
    u32 spr_value;                                                                                 \
    __asm__ volatile("mfspr %0, %1" : "=r"(spr_value) : "n"(number));                              \
    spr_value;                                                                                     \
  })

// The number must be a compile-time constant, as it is encoded in the instruction. isync makes
// later instructions run under the new value, and the memory clobber stops the compiler from
// moving memory accesses across it.
#define WRITE_SPR(number, value)                                                                   \
  __asm__ volatile("mtspr %0, %1; isync" : : "n"(number), "r"(value) : "memory")

static inline u32 read_msr(void)
{
  u32 value;
  __asm__ volatile("mfmsr %0" : "=r"(value));
  return value;
}

static inline void write_msr(u32 value)
{
  __asm__ volatile("mtmsr %0; isync" : : "r"(value) : "memory");
}

#endif
