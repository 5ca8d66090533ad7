#include "Common/Threading/Thread.h"

#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "Common/Host/Mxcsr.h"

void SetCurrentThreadName(std::string_view name)
{
  constexpr std::size_t LONGEST_NAME = 15;
  pthread_setname_np(pthread_self(), std::string(name.substr(0, LONGEST_NAME)).c_str());

  // Unlike on Windows, a thread inherits its creator's rounding mode, which may be the guest's.
  LoadDefaultMxcsr();
}

u32 CurrentThreadId()
{
  return u32(gettid());
}

void SleepMilliseconds(u32 milliseconds)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
