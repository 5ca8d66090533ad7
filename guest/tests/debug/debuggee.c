// Something for a debugger to stop, look at and change.

#include "runtime/console.h"

volatile u32 total;
volatile u32 watched;
// Only a debugger ever sets this.
volatile u32 exit_code;

__attribute__((noipa)) void accumulate(u32 amount)
{
  total += amount;
}

int main(void)
{
  for (u32 i = 1; i <= 3; ++i)
    accumulate(i);
  watched = total;
  print("total %u\n", watched);

  while (exit_code == 0)
  {
  }
  return exit_code;
}
