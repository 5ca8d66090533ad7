// The entry of every test program. Tests get a user folder of their own, and an alert that no
// AlertCapture expects fails the running test. With --log, every log message is printed.

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "Common/Alert.h"
#include "Common/Logging/LogManager.h"
#include "Support/ScratchFolder.h"

namespace
{
bool FailOnAlert(const char* caption, const char* text, bool yes_no, AlertStyle style)
{
  ADD_FAILURE() << "Unexpected alert: " << text;
  return Common::NonBlockingAlertHandler(caption, text, yes_no, style);
}

void PrintMessage(Common::Log::LogLevel, Common::Log::LogType type, const std::string& message)
{
  std::fprintf(stderr, "[%s] %s\n", Common::Log::GetShortName(type), message.c_str());
}
}  // namespace

// SDL opens the desktop's message bus once a process and closes it only in SDL_Quit, which a
// program that shares SDL with others never calls; the leak checker would report its buffers.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libdbus-1.so\n";
}

// The software drivers are built without the race checker, so the locks that their own worker
// threads take and destroy look to it like races. The JIT rewrites a faulting access from within
// the fault handler itself; those faults arise in the code that it generated, not inside the
// allocator or the log, so the handler's allocations find no lock held.
extern "C" const char* __tsan_default_suppressions()
{
  return "race:libvulkan_lvp.so\nrace:swrast_dri.so\nsignal:MemToolsPosix.cpp\n";
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  if (std::ranges::count(std::span(argv, argc), std::string_view("--log")) != 0)
    Common::Log::SetLogObserver(PrintMessage);

  Common::SetAlertHandler(FailOnAlert);
  const Support::ScratchUserFolder user_folder;
  return RUN_ALL_TESTS();
}
