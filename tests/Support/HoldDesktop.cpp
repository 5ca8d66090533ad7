// hold_desktop: keeps Wine's desktop open until it is killed, and says "ready" once it holds it.
//
// Wine starts the desktop's own process for the first program that needs the desktop, handing it
// that program's error output, and ends it a moment after the last such program has ended. Started
// for a test, it would keep the test's output open, and whoever reads that output would wait until
// the desktop next ends. This program, started before the tests with no output of theirs, uses the
// desktop for the whole run.

#include <cstdio>

#include <windows.h>

int main()
{
  // Its first window makes a thread a user of the desktop, once the desktop's process has started.
  if (!CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr))
    return 1;
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
  return 0;
}
