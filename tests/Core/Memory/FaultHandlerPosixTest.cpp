/*
 * Stores to a write-protected page while the MemTools handler is installed, so that the fault
 * comes from ordinary host code. The first test expects it to reach the handler installed before,
 * the second expects the default action to kill the process.
 */
#include "Core/MemTools.h"

#include <csignal>

#include <gtest/gtest.h>

#include "Common/MemoryUtil.h"
#include "Core/System.h"

namespace
{
void Unprotect(int, siginfo_t* info, void*)
{
  UnWriteProtectMemory(info->si_addr, 1);
}

u8 WriteToProtectedPage()
{
  Core::System::GetInstance();
  const UniquePages page = MakeUniquePages(1);
  volatile u8& byte = page[0];
  WriteProtectMemory(page.get(), 1);
  MemTools::InstallExceptionHandler();
  // This store faults; once Unprotect has returned, it runs again and succeeds.
  byte = 7;
  MemTools::UninstallExceptionHandler();
  return byte;
}

TEST(FaultHandler, PassesOnAFaultOutsideCompiledCode)
{
  struct sigaction ours = {}, original;
  ours.sa_sigaction = Unprotect;
  ours.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &ours, &original);
  EXPECT_EQ(WriteToProtectedPage(), 7);
  sigaction(SIGSEGV, &original, nullptr);
}

TEST(FaultHandlerDeathTest, LetsAFaultThatNobodyWantsEndTheProcess)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((std::signal(SIGSEGV, SIG_DFL), WriteToProtectedPage()),
              testing::KilledBySignal(SIGSEGV), "");
}
}  // namespace
