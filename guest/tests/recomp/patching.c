// Changes an instruction and puts it back, with a long run of calls after each step.

#include "runtime/console.h"

// In a chunk of its own, with a variable beside it as some games have.
__asm__(".section .text.far, \"ax\"; .skip 0x4000\n"
        "answer: li r3, 0; blr\n"
        "variable: .long 0; .skip 0x4000; .text");
u32 answer(void);
extern volatile u32 variable;

// A direct call from another chunk would pass the guard by.
static u32 (*volatile const ask)(void) = answer;

static void expect(u32 value, const char* step)
{
  publish_code((void*)answer, 3 * sizeof(u32));
  for (int i = 0; i < 1000; ++i)
    CHECK_EQUAL(ask(), value);
  print("%s\n", step);
}

int main(void)
{
  volatile u32* const code = (volatile u32*)answer;
  expect(0, "original");
  // Only a zero byte changes.
  *code += 1;
  expect(1, "patched");
  *code -= 1;
  expect(0, "restored");
  variable = 7;
  expect(0, "variable written");
  return 0;
}
