// What every driver stands on: integer types, register access, addresses and the caches.

#pragma once

#include <stdbool.h>
#include <stddef.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;

#define REG8(address) (*(volatile u8*)(address))
#define REG16(address) (*(volatile u16*)(address))
#define REG32(address) (*(volatile u32*)(address))

// Waits while a device is busy. Between two looks at its registers comes a pause of about a
// microsecond, far shorter than any transfer waited for: a recompiled program pays for every
// register read, and a bare loop of reads would spend most of the time it waits on them.
#define WAIT_WHILE(busy)                                                                           \
  while (busy)                                                                                     \
  pause_between_polls()

// Divisions, the processor's slowest integer instructions, make the pause cheap to emulate.
static inline void pause_between_polls(void)
{
  u32 quotient = 1;
  for (int round = 16; round != 0; --round)
    __asm__ volatile("divwu %0, %0, %0" : "+r"(quotient));
}

#define CACHE_LINE 32
#define DMA_ALIGNED __attribute__((aligned(CACHE_LINE)))
#define COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))

#define TIME_BASE_HZ 40500000

// Devices see memory without the processor's address translation.
static inline u32 physical_address(const volatile void* pointer)
{
  return (u32)pointer & 0x3FFFFFFF;
}

static inline u32 align_to_line(u32 size)
{
  return (size + CACHE_LINE - 1) & ~(CACHE_LINE - 1);
}

#define FOR_EACH_LINE(line, start, size)                                                           \
  for (u32 line = (u32)(start) & ~(CACHE_LINE - 1); line < (u32)(start) + (size);                  \
       line += CACHE_LINE)

// Before a device reads memory that the processor wrote.
static inline void flush_data_cache(const volatile void* start, u32 size)
{
  FOR_EACH_LINE(line, start, size)
  {
    __asm__ volatile("dcbf 0, %0" : : "r"(line) : "memory");
  }
  __asm__ volatile("sync" : : : "memory");
}

// Before the processor reads memory that a device wrote.
static inline void invalidate_data_cache(volatile void* start, u32 size)
{
  FOR_EACH_LINE(line, start, size)
  {
    __asm__ volatile("dcbi 0, %0" : : "r"(line) : "memory");
  }
}

// Before running instructions that were written as data.
static inline void publish_code(const volatile void* start, u32 size)
{
  flush_data_cache(start, size);
  FOR_EACH_LINE(line, start, size)
  {
    __asm__ volatile("icbi 0, %0" : : "r"(line) : "memory");
  }
  __asm__ volatile("sync; isync" : : : "memory");
}

static inline u64 time_base(void)
{
  u32 high, low, high_again;
  do
  {
    __asm__ volatile("mftbu %0; mftb %1; mftbu %2" : "=r"(high), "=r"(low), "=r"(high_again));
  } while (high != high_again);
  return (u64)high << 32 | low;
}

// The plain loop that an emulator recognises as idle. The compiler would unroll it into one that it
// does not.
static inline void wait_while_equal(const volatile u32* word, u32 value)
{
  u32 current;
  __asm__ volatile("1: lwz %0, 0(%1); cmplw %0, %2; beq 1b"
                   : "=&r"(current)
                   : "b"(word), "r"(value)
                   : "cr0", "memory");
}
