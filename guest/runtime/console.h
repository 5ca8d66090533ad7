// Text output through the boot ROM device's UART, and the end of a program.

#pragma once

#include "runtime/hardware.h"

// Knows %c, %s, %d, %u, %x and %p, with a zero flag, a width and "ll".
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the line "exit N" and stops. Returning from main does the same.
_Noreturn void exit(int code);

// Ends a test program with code 1, saying where, unless the condition holds.
#define CHECK(condition) ((condition) ? (void)0 : check_failed(#condition, __LINE__))
#define CHECK_EQUAL(actual, expected) check_equal(actual, expected, #actual, __LINE__)

_Noreturn void check_failed(const char* condition, int line);
void check_equal(u32 actual, u32 expected, const char* expression, int line);

#define CHECK_NEAR(actual, expected, tolerance)                                                    \
  check_near(actual, expected, tolerance, #actual, __LINE__)

static inline void check_near(u32 actual, u32 expected, u32 tolerance, const char* text, int line)
{
  if (actual - (expected - tolerance) > 2 * tolerance)
    check_equal(actual, expected, text, line);
}
