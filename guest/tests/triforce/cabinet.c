// Stands in for an arcade game that leaves its hardware to the test: it waits for ever.

#include "runtime/console.h"

int main(void)
{
  print("cabinet\n");
  for (;;)
  {
  }
}
