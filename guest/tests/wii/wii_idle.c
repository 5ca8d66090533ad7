// A Wii program that does nothing, for tests that drive the system software from the host.

#include "runtime/ios.h"

int main(void)
{
  ios_init();
  static volatile u32 s_never;
  wait_while_equal(&s_never, 0);
  return 0;
}
