// The machine is as the console's boot ROM leaves it.

#include "runtime/console.h"

// Compares processor registers and fixed words of low memory with the values expected at the start
// of a program. READ_SPR pastes its argument into the instruction's text, so it takes a literal
// number and not a variable.
#define READ_SPR(number)                                                                           \
  ({                                                                                               \
    u32 value;                                                                                     \
    __asm__ volatile("mfspr %0, " #number : "=r"(value));                                          \
    value;                                                                                         \
  })

static volatile u32 s_word = 0x12345678;

static void check_processor(void)
{
  u32 msr;
  __asm__ volatile("mfmsr %0" : "=r"(msr));
  CHECK_EQUAL(msr, 0x2032);
  CHECK_EQUAL(READ_SPR(920), 0xE0000000);
  CHECK_EQUAL(READ_SPR(1008) & 0xC000, 0xC000);
  // Reads the word through the uncached mirror, so its initial value must be in RAM itself and not
  // only in the cache.
  CHECK_EQUAL(REG32((u32)&s_word | 0xC0000000), 0x12345678);

  // The default handler returns at once.
  __asm__ volatile("sc");
}

static void check_low_memory(void)
{
  CHECK_EQUAL(REG32(0x80000020), 0x0D15EA5E);
  CHECK_EQUAL(REG32(0x80000028), 24 << 20);
  CHECK_EQUAL(REG32(0x8000002C), 3);
  CHECK_EQUAL(REG32(0x800000D0), 16 << 20);
  CHECK_EQUAL(REG32(0x800000F8), 162000000);
  CHECK_EQUAL(REG32(0x800000FC), 486000000);
}

int main(void)
{
  check_processor();
  check_low_memory();
  // These values depend on the disc, the console's settings and the time, so they are printed and
  // not checked.
  print("game %08x, TV mode %u, cover %u, %u seconds\n", REG32(0x80000000), REG32(0x800000CC),
        REG32(0xCC006004) & 1, (u32)(time_base() / TIME_BASE_HZ));
  return 0;
}
