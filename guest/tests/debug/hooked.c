// Calls functions that are hooked by their names, and ends as homebrew does: through the stub that
// a loader leaves in low memory.

#include <stdarg.h>

#include "runtime/console.h"

#define RELOAD_STUB 0x80001800
#define HOOKED __attribute__((noipa))

static volatile u32 s_reports;

HOOKED void OSReport(const char* format, ...)
{
  (void)format;
  ++s_reports;
}

HOOKED void vprintf(const char* format, va_list arguments)
{
  (void)format;
  (void)arguments;
}

HOOKED void OSPanic(const char* file, int line, const char* format, ...)
{
  (void)format;
  print("panic in %s:%d\n", file, line);
}

HOOKED static void report_through_list(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
}

// More integers and more doubles than there are registers for.
#define MANY_ARGUMENTS                                                                             \
  "%llx %s %d %d %d %llx %d|%g %g %g %g %g %g %g %g %g %g\n", 0x1122334455667788ull, "text", 1, 2, \
      3, 0x99AABBCCDDEEFF00ull, -4, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5

int main(void)
{
  OSReport(MANY_ARGUMENTS);
  report_through_list(MANY_ARGUMENTS);
  CHECK_EQUAL(s_reports, 1);
  OSPanic("hooked.c", 7, "code %d\n", 42);

  CHECK_EQUAL(*(volatile u32*)(RELOAD_STUB + 4), 0x53545542);  // "STUB"
  ((void (*)(void))RELOAD_STUB)();
  return 1;
}
