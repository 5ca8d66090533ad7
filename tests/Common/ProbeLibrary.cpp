// A library for the tests to load.

extern "C" int Twice(int value)
{
  return 2 * value;
}

#ifdef _WIN32
#include <windows.h>

extern "C" void* AllocateFromOwnHeap()
{
  const HANDLE heap = HeapCreate(0, 0, 0);
  return heap ? HeapAlloc(heap, 0, 64) : nullptr;
}
#endif
