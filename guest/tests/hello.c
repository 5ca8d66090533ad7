// The smallest whole program: initialised data, cleared data, printing and an exit code.

#include "runtime/console.h"

static volatile u32 s_initialised = 0xC0FFEE;
static volatile u32 s_cleared;

int main(void)
{
  print("Hello from the console: %x %u\n", s_initialised, s_cleared);
  return 0;
}
