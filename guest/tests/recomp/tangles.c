// Runs each function of make_tangles.py from several states, and prints a digest of what it leaves.

#include "bench/workloads.h"
#include "runtime/console.h"

// As many as the nests of make_tangles.py need.
#define SCRATCH_WORDS 512

extern u32 (*const tangles[])(u32* registers, u32* scratch);

int main(void)
{
  static u32 words[8 + SCRATCH_WORDS];
  uint32_t seed = 1;
  for (u32 number = 0; tangles[number]; ++number)
  {
    uint32_t digest = 0;
    for (u32 run = 0; run < 16; ++run)
    {
      for (u32 i = 0; i < COUNT_OF(words); ++i)
        words[i] = run % 2 ? next_random(&seed) * 257 : next_random(&seed) % 8;
      digest = mix(digest, tangles[number](words, words + 8));
      for (u32 i = 0; i < COUNT_OF(words); ++i)
        digest = mix(digest, words[i]);
    }
    print("tangle_%u %08x\n", number, digest);
  }
  return 0;
}
