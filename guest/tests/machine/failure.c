// Ends with a code other than 0, after lines that only look like the end.

#include "runtime/console.h"

int main(void)
{
  print("exit \nexit code\n exit 1\n\x93\xfa\x96\x7b\n");
  return 42;
}
