// Code that changes: the processor runs the old instruction until it is told about the new one.

#include "runtime/console.h"
#include "runtime/cpu.h"

#define LI_R3(value) (0x38600000 | (value))
#define HID0_FLASH_INVALIDATE 0x800

// `patch_self` stores the instruction that it is given over its own `li`, further down its block.
__asm__(".text; .balign 32\n"
        "answer: li r3, 1; blr\n"
        ".balign 32\n"
        "patch_self: lis r4, 1f@ha; stwu r3, 1f@l(r4); dcbst 0, r4; sync; icbi 0, r4; isync\n"
        "1: li r3, 0; blr");
int answer(void);
int patch_self(u32 instruction);

// A loop long enough to be compiled whole; `step` is the first instruction of its body.
__asm__(".text; .balign 32\n"
        "count_rounds: li r5, 0; mtctr r3\n"
        "step: addi r5, r5, 1; .rept 11; addi r6, r5, 0; .endr; bdnz step\n"
        "mr r3, r5; blr");
int count_rounds(int rounds);
extern volatile u32 step;

#define ADDI_R5_R5(value) (0x38A50000 | (value))

// A direct call, which a compiling core links or inlines.
__attribute__((noipa)) static int ask(void)
{
  return answer() + 100;
}

int main(void)
{
  // The body of a loop changes between one run of it and the next, and is at last put back.
  CHECK_EQUAL(count_rounds(100), 100);
  static const int steps[] = {2, 3, 1};
  for (int i = 0; i < 3; ++i)
  {
    const int value = steps[i];
    step = ADDI_R5_R5(value);
    publish_code(&step, sizeof(u32));
    CHECK_EQUAL(count_rounds(100), 100 * value);
  }

  volatile u32* const code = (volatile u32*)answer;
  for (int value = 2; value < 6; ++value)
  {
    CHECK_EQUAL(ask(), 100 + value - 1);
    *code = LI_R3(value);
    CHECK_EQUAL(ask(), 100 + value - 1);
    flush_data_cache(code, sizeof(u32));
    CHECK_EQUAL(ask(), 100 + value - 1);
    __asm__ volatile("icbi 0, %0; isync" : : "r"(code) : "memory");
    CHECK_EQUAL(ask(), 100 + value);

    CHECK_EQUAL(patch_self(LI_R3(value)), value);
  }

  *code = LI_R3(42);
  flush_data_cache(code, sizeof(u32));
  WRITE_SPR(SPR_HID0, READ_SPR(SPR_HID0) | HID0_FLASH_INVALIDATE);
  CHECK_EQUAL(ask(), 142);
  return 0;
}
