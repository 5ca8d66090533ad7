// Prints "name digest" for the workload that ONLY names, at its benchmark's length, or without
// ONLY for one round of each.

#include "bench/workloads.h"
#include "runtime/console.h"
#include "runtime/string.h"

#ifdef ONLY
#define RUN(name, rounds)                                                                          \
  if (strcmp(#name, ONLY) == 0)                                                                    \
    print(#name " %08x\n", name(rounds));
#else
#define RUN(name, rounds) print(#name " %08x\n", name(1));
#endif

int main(void)
{
  FOR_EACH_WORKLOAD(RUN)
  return 0;
}
