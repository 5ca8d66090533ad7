// Paired-single arithmetic and quantisation against the exact results of make_paired_cases.py.

#include "runtime/console.h"
#include "runtime/cpu.h"
#include "runtime/string.h"

// A routine finds its operands in f1 to f3, its memory 8 bytes past r3, and 8 in r4. It leaves its
// result in f0 or in condition field 1.
typedef struct
{
  // A null routine ends the table.
  void (*routine)(void);
  const char* name;
  u32 rounding_mode;
  u32 gqr;
  u32 condition;
  // How far the routine moves r3, which is 0 unless it updates its base.
  u32 base_advance;
  u64 operands[3][2];
  u64 result[2];
  u64 memory_before;
  u64 memory_after;
} Case;

typedef struct
{
  u64 result[2];
  u64 memory;
  u32 condition;
  u32 base_advance;
} Outcome;

extern const Case cases[];

// Loads each half as a double and merges the two, which overwrites f0.
#define LOAD_PAIR(target, offset)                                                                  \
  "lfd " target ", " offset "(%[operands]); lfd f0, 8 + " offset "(%[operands]);"                  \
  "ps_merge00 " target ", " target ", f0;"

static void run(const Case* test, Outcome* outcome)
{
  // The mode lands in the low word, and mtfsf replaces the whole FPSCR, so no exception bits
  // survive from the previous case. The high word stays 0, and the later lfs reads it to start the
  // routine with f0 at zero.
  const u64 fpscr = test->rounding_mode;
  outcome->memory = test->memory_before;
  // With r3 at 8 bytes before the memory, both a displacement of 8 and the index in r4 reach it.
  // The same 8 in r4 clears condition field 1 through mtcrf.
  register u32 base __asm__("r3") = (u32)&outcome->memory - 8;
  register u32 index __asm__("r4") = 8;
  u32 cr;

  WRITE_SPR(SPR_GQR(5), test->gqr);
  // clang-format off
  __asm__ volatile("lfd f0, 0(%[fpscr]); mtfsf 0xFF, f0;"
                   LOAD_PAIR("f1", "0") LOAD_PAIR("f2", "16") LOAD_PAIR("f3", "32")
                   "lfs f0, 0(%[fpscr]); mtcrf 0x40, r4;"
                   "mtctr %[routine]; bctrl;"
                   "stfd f0, 0(%[result]); ps_merge11 f0, f0, f0; stfd f0, 8(%[result]);"
                   "mfcr %[cr]"
                   : [cr] "=r"(cr), "+r"(base)
                   : [fpscr] "b"(&fpscr), [operands] "b"(test->operands),
                     [routine] "r"(test->routine), [result] "b"(outcome->result), "r"(index)
                   : "fr0", "fr1", "fr2", "fr3", "cr1", "ctr", "lr", "memory");
  // clang-format on
  outcome->condition = cr >> 24 & 0xF;
  outcome->base_advance = base + 8 - (u32)&outcome->memory;
}

int main(void)
{
  u32 count = 0;
  u32 failures = 0;
  for (const Case* test = cases; test->routine; ++test, ++count)
  {
    Outcome got;
    run(test, &got);
    // Compares bits, not values, so NaNs can match and the sign of a zero counts.
    if (memcmp(got.result, test->result, sizeof(got.result)) == 0 &&
        got.memory == test->memory_after && got.condition == test->condition &&
        got.base_advance == test->base_advance)
    {
      continue;
    }

    ++failures;
    print("case %u, %s, mode %u, gqr %08x\n", count, test->name, test->rounding_mode, test->gqr);
    print("  got      %016llx %016llx, memory %016llx, cr %x, base +%u\n", got.result[0],
          got.result[1], got.memory, got.condition, got.base_advance);
    print("  expected %016llx %016llx, memory %016llx, cr %x, base +%u\n", test->result[0],
          test->result[1], test->memory_after, test->condition, test->base_advance);
  }
  // An empty table must not pass as success.
  CHECK(count > 0);
  return failures != 0;
}
