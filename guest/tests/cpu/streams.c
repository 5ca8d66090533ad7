// Runs each stream of make_streams.py from several random states, and prints a digest of the
// registers and memory that it leaves and another of the exception, summary-overflow and
// result-class bits. A stream is marked as "exact" when its first digest depends on something that
// the JIT leaves out.

#include "runtime/console.h"

enum
{
  RUNS = 16,
  SINGLE_REGISTERS = 16,
  ROUNDING_MODES = 4,
  XER_FLAGS = 0xE0000000,
  // The invalid-operation bits but VXIMZ, which qemu-ppc raises for 0 * infinity + NaN as well.
  FPSCR_EXCEPTIONS = 0x01E80700,
  FPSCR_RESULT_CLASS = 0x0001F000,
  FPRF_CLASS = 0x00010000,
  FPRF_EQUAL = 0x00002000,
  FPSCR_INFINITY_MINUS_INFINITY = 0x00800000,
  CR_SUMMARY_OVERFLOWS = 0x11111111,
  STREAMS_FOR_EACH_READING_SO = 4,
};

typedef struct
{
  u32 scratch[128];
  union
  {
    u64 bits;
    double value;
  } fprs[32];
  u32 gprs[32];
  u32 fpscr_high;
  u32 fpscr;
  u32 cr;
  u32 xer;
  u32 ctr;
  u32 lr;
} Processor;

// At a fixed address, because the streams compute with it.
static Processor* const processor = (Processor*)0x80400000;

extern void (*const streams[])(void);
void run_stream(void (*stream)(void), Processor* processor);

static u32 random_word(void)
{
  static u32 state = 1;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

static u32 random_integer(void)
{
  static const u32 edges[] = {0,  1,  2,      31,         32,         33,         63,   64,
                              -1, -2, 0x8000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0x80, 0xFFFF};
  return random_word() % 2 ? random_word() : edges[random_word() % COUNT_OF(edges)];
}

// Mostly of a size that keeps sums and products ordinary numbers.
static float random_single(void)
{
  static const u32 edges[] = {0,          0x7F800000, 0x7FC00001, 0x7F7FFFFF, 0x00800000,
                              0x00000001, 0x3F800000, 0x3F000000, 0x3FC00000, 0x4F000000};
  const u32 magnitude = random_word() % 8 ? (120 + random_word() % 16) << 23 | random_word() >> 9
                                          : edges[random_word() % COUNT_OF(edges)];
  const union
  {
    u32 bits;
    float value;
  } single = {(random_word() & 0x80000000) | magnitude};
  return single.value;
}

static u64 random_double(void)
{
  static const u64 edges[] = {0,
                              1,
                              0x7FF0000000000000,
                              0x7FF0000000000123,
                              0x7FFC000000000000,
                              0x7FEFFFFFFFFFFFFF,
                              0x0010000000000000,
                              0x41DFFFFFFFE00000};
  const u64 sign = (u64)(random_word() & 1) << 63;
  if (random_word() % 8 == 0)
    return sign | edges[random_word() % COUNT_OF(edges)];
  const u32 high = (1010 + random_word() % 48) << 20 | random_word() >> 12;
  return sign | (u64)high << 32 | random_word();
}

static void randomize(u32 run)
{
  for (u32 i = 0; i < COUNT_OF(processor->scratch); ++i)
    processor->scratch[i] = random_word();
  for (u32 i = 0; i < 32; ++i)
  {
    processor->gprs[i] = random_integer();
    if (i < SINGLE_REGISTERS)
      processor->fprs[i].value = random_single();
    else
      processor->fprs[i].bits = random_double();
  }
  processor->fpscr = run % ROUNDING_MODES;
  processor->cr = random_word();
  processor->xer = random_word() & XER_FLAGS;
  processor->lr = random_word();
}

// qemu-ppc counts a single-precision denormal as the normal double that holds it, and sets C when
// a compare meets a NaN. C is therefore compared only for zeros, where it is the sign.
static u32 result_class(u32 fpscr)
{
  const u32 fprf = fpscr & FPSCR_RESULT_CLASS;
  return fprf & FPRF_EQUAL ? fprf : fprf & ~FPRF_CLASS;
}

static u32 mix(u32 digest, u32 word)
{
  digest = (digest ^ word) * 0x9E3779B1;
  return digest ^ digest >> 15;
}

int main(void)
{
  for (u32 number = 0; streams[number]; ++number)
  {
    u32 results = 0;
    u32 exceptions = 0;
    int needs_exact_core = number % STREAMS_FOR_EACH_READING_SO == 0;
    for (u32 run = 0; run < RUNS; ++run)
    {
      randomize(run);
      run_stream(streams[number], processor);

      exceptions = mix(exceptions, processor->fpscr & FPSCR_EXCEPTIONS);
      exceptions = mix(exceptions, result_class(processor->fpscr));
      exceptions = mix(exceptions, processor->cr & CR_SUMMARY_OVERFLOWS);
      needs_exact_core |= (processor->fpscr & FPSCR_INFINITY_MINUS_INFINITY) != 0;
      processor->cr &= ~CR_SUMMARY_OVERFLOWS;
      processor->fpscr_high = processor->fpscr = 0;
      for (u32 i = 0; i < sizeof(Processor) / sizeof(u32); ++i)
        results = mix(results, ((volatile u32*)processor)[i]);
    }
    print("stream_%u %08x exceptions %08x%s\n", number, results, exceptions,
          needs_exact_core ? " exact" : "");
  }
  return 0;
}
