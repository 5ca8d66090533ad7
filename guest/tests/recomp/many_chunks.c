// Calls, exceptions and interrupts across the borders of a recompiled module's chunks.

#include "runtime/console.h"
#include "runtime/cpu.h"
#include "runtime/exceptions.h"

// Each function gets a chunk of its own, with data between them.
#define FAR __attribute__((noipa, aligned(0x4000)))

static u32 pong(u32 depth, u32 value);

// Work remains after the inner call returns, so each level keeps a stack frame. ping(1, 1) is
// pong(0, 4) ^ 129, which is 133.
FAR static u32 ping(u32 depth, u32 value)
{
  return depth == 0 ? value : pong(depth - 1, value * 3 + depth) ^ (value << 7 | depth);
}

FAR static u32 pong(u32 depth, u32 value)
{
  return depth == 0 ? value : ping(depth - 1, value ^ 0x5A5A) / 3 + value;
}

FAR static u32 twice(u32 value)
{
  return 2 * value;
}

// Nothing is left to do after twice, so the compiler can jump to it and let it return to this
// function's caller.
FAR static u32 tail_call(u32 value)
{
  return twice(value + 1);
}

FAR static float polynomial(float x)
{
  return (x * 0.75f + 1.5f) * x - 2.25f;
}

static volatile u32 system_calls, ticks, fpu_faults, traps;

static void on_system_call(ExceptionContext* context)
{
  ++system_calls;
  context->gpr[3] += 5;
}

static void on_decrementer(ExceptionContext* context)
{
  (void)context;
  ++ticks;
  // Without a new count the next interrupt would come only after the whole 32-bit register had run
  // down.
  WRITE_SPR(SPR_DEC, 700);
}

static void on_fpu_unavailable(ExceptionContext* context)
{
  ++fpu_faults;
  // The faulting instruction runs again on return, and now finds the FPU on.
  context->msr |= MSR_FP;
}

static void on_trap(ExceptionContext* context)
{
  ++traps;
  // A trap returns to the trapping instruction itself, so it must be stepped over. A system call
  // already returns to the one after.
  context->pc += 4;
}

static u32 system_call(u32 argument)
{
  register u32 r3 __asm__("r3") = argument;
  __asm__ volatile("sc" : "+r"(r3) : : "memory");
  return r3;
}

static u32 work(void)
{
  // The volatile pointers are loaded anew in each round, which keeps the calls indirect.
  static u32 (*volatile const functions[])(u32) = {twice, tail_call, system_call};
  u32 digest = 1;
  for (u32 round = 0; round < 300; ++round)
    digest = ping(200, functions[round % COUNT_OF(functions)](digest));
  return digest;
}

// An address in the middle of straight-line code, which nothing in the program gives away.
__asm__(".text; ladder: addi r3, r3, 1; addi r3, r3, 2; cmpwi r3, 14; addi r3, r3, 4;"
        "addi r3, r3, 8; bnelr; neg r3, r3; blr");
int ladder(int);

int main(void)
{
  exception_set_handler(EXCEPTION_SYSTEM_CALL, on_system_call);
  exception_set_handler(EXCEPTION_DECREMENTER, on_decrementer);
  exception_set_handler(EXCEPTION_FPU_UNAVAILABLE, on_fpu_unavailable);
  exception_set_handler(EXCEPTION_PROGRAM, on_trap);

  const u32 undisturbed = work();
  WRITE_SPR(SPR_DEC, 700);
  write_msr(read_msr() | MSR_EE);
  // The handler touches nothing that the digest depends on, so an interrupt at any point must
  // leave the result unchanged.
  CHECK_EQUAL(work(), undisturbed);
  write_msr(read_msr() & ~MSR_EE);
  CHECK(ticks > 50);
  print("digest %08x after %u system calls\n", undisturbed, system_calls);

  write_msr(read_msr() & ~MSR_FP);
  // (75 + 1.5) * 100 - 2.25 is 7647.75, printed as 7647.
  print("polynomial %d\n", (int)polynomial(100.0f));
  CHECK_EQUAL(fpu_faults, 1);

  // The 4 means trap if equal: 2 against 1 passes, 2 against 2 traps.
  __asm__ volatile("twi 4, %0, 1; twi 4, %0, 2" : : "r"(2) : "memory");
  CHECK_EQUAL(traps, 1);

  // Enters at the first, second and third instruction. 12 becomes 27, then -26, as 12 + 2 equals
  // 14 and the early return is not taken, then 24.
  for (volatile u32 rung = 0; rung < 3; ++rung)
    print("ladder %d\n", ((int (*)(int))((u32)ladder + 4 * rung))(12));
  return 0;
}
